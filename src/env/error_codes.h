// Internal names of the error codes that the C interface does not name. Together with the
// QVRERR_* codes of qovra.h they name every code of the error table once; the codes after the
// table's are internal statuses that have no text (the reporter prints its unknown-code line).
// Write `return -Err::NoBasis;`, never the number.
#pragma once
#include "qovra.h"

namespace Err {
enum : int {
    // environment, problem and parameter checks
    ProblemTooLarge = 1012,            // size limits too large
    UnknownProblemType = 1022,         // problem type unknown; problem not changed
    NotMilp = 1024,                    // not a MILP, relaxed MILP or fixed MILP
    NotQp = 1025,                      // not a QP or zeroed QP
    DecompressFailed = 1027,           // decompression of the unpresolved model failed
    NotMiqp = 1029,                    // not a MIQP or fixed MIQP
    NotMiqcp = 1030,                   // not a MIQCP or fixed MIQCP
    // presolve and postsolve
    BoundsContradictory = 1100,        // bounds on a named variable contradict
    PresolveInfOrUnbd = 1101,          // presolve: infeasible or unbounded
    NotPresolved = 1103,               // no presolved problem created
    PresolveAborted = 1106,            // aborted during presolve
    UnpresolveBasisMemory = 1107,      // no memory to build the original LP's basis
    UnpresolveSosCopy = 1108,          // cannot copy SOS information of the original MIP
    UnpresolvePriorityCopy = 1109,     // cannot copy the original MIP's priority order
    UnpresolveMipSolnMemory = 1110,    // no memory to recover the original MIP's solution
    UnpresolveQpSolnMemory = 1111,     // no memory to compute the original QP's solution
    UnpresolveStartMemory = 1112,      // no memory to build the original LP's start
    UnpresolveBasisLoad = 1114,        // cannot load the unpresolved basis
    PresolvedBasisMissing = 1115,      // no basis found in the presolved LP
    PresolveInfeasible = 1117,         // presolve: infeasible
    PresolveUnbounded = 1118,          // presolve: unbounded
    NotForDualForm = 1119,             // feature not available when solving the dual form
    UncrushForm = 1120,                // cannot uncrush a solution form
    CrushForm = 1121,                  // cannot crush a solution form
    BadPresolveSetting = 1122,         // bad presolve parameter setting
    // data arguments and queries
    DefaultNames = 1209,               // unable to create default names
    NameNotFound = 1210,
    RhsNotInObj = 1211,                // 'rhs' has no coefficient in 'obj'
    BadSense = 1215,                   // illegal sense entry
    NoRanges = 1216,                   // no range values
    NoNames = 1219,
    OnlyFixedPivoted = 1221,           // only fixed variables are pivoted out
    DuplicateEntry = 1222,
    NoBarrierSoln = 1223,
    NullName = 1224,                   // null pointer in a name array
    NanEntry = 1225,                   // numeric entry is not a number
    NotAscending = 1226,               // array entry not ascending
    BadCount = 1227,                   // count entry negative or too large
    CountOverlap = 1228,               // count entry gives overlapping entries
    BadBoundIndicator = 1229,          // illegal bound change indicator
    NodeIndexRange = 1230,             // network node index out of range
    ArcIndexRange = 1231,              // network arc index out of range
    NoDualSoln = 1232,
    EntryTooLarge = 1233,              // numeric entry above the allowed maximum
    // bases, factors and solutions
    NotBasic = 1251,                   // index must be of a basic variable
    NotOptimal = 1252,                 // optimal solution required
    BadBasisStatus = 1253,             // invalid basis status entry
    NotUnbounded = 1254,               // unbounded solution required
    Superbasis = 1255,                 // incompatible with a superbasis
    BasisSingular = 1256,
    BadPricingIndicator = 1257,
    NoFactor = 1258,                   // no LU factorisation exists
    NoSensitivity = 1260,              // sensitivity not available for the status
    NoBasicSoln = 1261,
    NoBasis = 1262,
    StrongBranchAborted = 1263,
    NoNorms = 1264,
    NotDualUnbounded = 1265,           // dual unbounded solution required
    StrongBranchTimeLimit = 1266,
    IllegalPivot = 1267,
    CondTimeLimit = 1268,              // time limit in the condition number
    CondAborted = 1269,                // condition number computation aborted
    BadMethod = 1292,                  // invalid choice of optimisation method
    // file readers and writers
    TooManyRows = 1431,
    TooManyCols = 1432,
    TooManyCoefs = 1433,
    BadNumber = 1434,                  // cannot convert a token to a number
    ExponentRange = 1435,
    NoObjSense = 1436,                 // Max or Min missing
    QuadEquality = 1437,               // equality sense on a quadratic constraint
    NoNameSection = 1441,
    BadSosType = 1442,
    ColRepeatedRow = 1443,             // column has a repeated row
    VectorRepeatedRow = 1444,          // rhs, range or bound vector has a repeated row
    RowRepeats = 1445,
    ColRepeats = 1446,
    EntryRepeats = 1447,               // a named entry of a line repeats
    NotRowName = 1448,
    NotColName = 1449,
    NoRowSense = 1453,
    FxAfterBound = 1454,               // 'FX' after a prior bound
    FrAfterBound = 1455,               // 'FR' after a prior bound
    BvAfterBound = 1456,               // 'BV' after a prior bound
    BadBoundType = 1457,
    RepeatedUpper = 1458,
    RepeatedLower = 1459,
    NoBoundType = 1460,
    NoQmatrixSection = 1461,
    ExpectEndata = 1462,               // unrecognised section, expecting ENDATA
    IntegerLimit = 1463,               // magnitude exceeds the integer limit
    NameTooLong = 1464,
    NoRowsSection = 1471,
    NoColumnsSection = 1472,
    ExpectRimSection = 1473,           // unrecognised section, expecting RANGES ... ENDATA
    RangesOutOfOrder = 1474,
    ExpectQmatrix = 1475,              // unrecognised section, expecting QMATRIX or ENDATA
    NoObjRow = 1476,
    RowRepeatsNotPrinted = 1477,       // count of suppressed row-repeat messages
    ColRepeatsNotPrinted = 1478,       // count of suppressed column-repeat messages
    PairRepeats = 1479,                // a pair of a line repeats
    IntorgInIntegers = 1480,
    IntendOutsideIntegers = 1481,
    SosorgInSos = 1482,
    SosendOutsideSos = 1483,
    TooManyRimVectors = 1484,
    TooManyRimNonzeros = 1485,
    NoRowName = 1486,
    BadObjSense = 1487,
    NoHeader = 1525,
    ShortHeader = 1526,
    LineCount = 1527,                  // found a different number of lines than expected
    FewEntries = 1528,
    NetworkInconsistent = 1530,
    NotMinCostFlow = 1531,
    BadRowIdentifier = 1532,
    BadCharacter = 1537,
    NetworkFileEnd = 1538,
    BasisMissingBasics = 1550,
    BadBasisIndicator = 1551,
    NoEndata = 1552,
    WrongEntryCount = 1553,
    SuperbasisNotAllowed = 1554,
    BasicCountWrong = 1555,            // wrong count of basic variables
    NoVectorSoln = 1556,
    NotSavFile = 1560,
    ShortSavFile = 1561,
    SavWrite = 1562,
    SavIncompatible = 1563,
    AdjacentSigns = 1602,
    RhsSenseInObj = 1603,
    AdjacentSignSense = 1604,
    QuadInLazy = 1605,                 // quadratic term in a lazy constraint or user cut
    AdjacentSignQuad = 1606,
    ExpectSign = 1607,
    ExpectSignOrSense = 1608,
    ExpectIdentFirst = 1609,
    ExpectRhs = 1610,
    ExpectNumberFirst = 1611,
    ExpectQuadExponent = 1612,
    QuadExponentNotTwo = 1613,
    ExpectPowerOrTimes = 1614,
    ExpectNumber = 1615,
    ExpectIdent = 1616,
    BadIdent = 1617,
    ExponentWithNumber = 1618,
    QuadDivisor = 1619,                // missing or incorrect divisor for Q terms
    NoBoundSense = 1621,
    BadBoundSense = 1622,
    NoBoundNumber = 1623,
    ExpectColon = 1627,
    NotExponential = 1650,             // number not representable in exponential notation
    FewEntriesText = 1660,
    BadTextHeader = 1661,
    // infeasibility analysis
    NoIis = 1701,
    NoSolnForIis = 1702,
    FeasibleNoIis = 1703,
    MaybeFeasibleNoIis = 1704,
    UnscaledInfeasNoIis = 1705,
    IisFailed = 1706,
    IisNeedsBasic = 1707,
    IisLoad = 1709,
    IisObjLimit = 1710,
    IisItLimit = 1711,
    IisTimeLimit = 1712,
    IisOptimize = 1713,
    // temporary files
    TempOpen = 1801,
    TempRead = 1802,
    TempWrite = 1803,
    // mixed-integer data and search
    NotMip = 3003,
    NegativePriority = 3006,
    BadDirection = 3007,
    BadSosKind = 3009,                 // illegal sostype entry
    SosWeightsNotUnique = 3010,
    NonIntegralBound = 3011,
    BadDirectionText = 3012,           // unrecognised direction in a file
    NoSos = 3015,
    NoPriorities = 3016,
    NoIntSoln = 3017,
    IntVarMagnitude = 3018,
    SubMipFailed = 3019,
    NoMipStart = 3020,
    BadCtype = 3021,
    BadSemiBounds = 3022,
    IntSolnUnavailable = 3023,
    NoSosTypeText = 3301,
    ShortTreFile = 3401,
    TreWrite = 3402,
    TreVersion = 3403,
    TreObjNames = 3404,
    TreCols = 3405,
    TreRows = 3406,
    TreIntegers = 3407,
    TreNonzeros = 3408,
    TreVarType = 3409,
    TrePresolve = 3410,
    NoTree = 3412,
    TreeMemory = 3413,
    TreIncompatible = 3414,
    TreObjSense = 3415,
    NoCallbackInfoNode = 3504,
    MutexInit = 3601,
    ThreadCreate = 3603,
    BadOrdering = 4005,                // bad permutation from an external ordering
    // quadratic data
    QNotPsd = 5002,
    NotQuadratic = 5004,
    QDuplicateEntry = 5011,
    QNotSymmetric = 5012,
    QNotIndefinite = 5014,
    SenseNotLOrG = 6002,
};

// Internal statuses with no text in the error table.
enum : int {
    GrowthArgMismatch = 1005,          // a growth argument is not the block's own array
    ZeroCapacity = 1007,               // a row, column or nonzero capacity of zero
    SuppliesUnbalanced = 1291,         // a network's supplies do not sum to zero
    RangeColumnsNoRoom = 1401,         // column or nonzero capacity too small for range columns
    NoStartToCopy = 2007,              // the source problem holds no start
    TreeOutOfMemory = 2052,            // a tree or node structure of the MIP search cannot grow
    StartSizeMismatch = 2008,          // row or column counts of the two problems differ
    CondOverflow = 2054,               // the condition estimate's growth overflows
    CrushAddedColumns = 2055,          // a crush met columns that presolve added
    CutInvalid = 2056,                 // a cut cuts off the tests' reference solution
};
}  // namespace Err
