// Node warm-start norms: what the pricing settings save, restoring into an LP that gained or
// lost rows, the serial form, and failures that leave a node without norms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/node.h"

namespace {

// An LP of two columns and the given rows (x0 + x1 <= i + 1), with an all-slack basis.
struct NormLp {
    QVRENVptr env;
    QVRLPptr lp = nullptr;
    int rows;
    NormLp(QVRENVptr e, int m) : env(e), rows(m) {
        int status = 0;
        lp = QVRcreateprob(env, &status, "norms");
        EXPECT_EQ(QVRnewcols(env, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        std::vector<double> rhs(m);
        std::vector<char> sense(m, 'L');
        std::vector<int> beg(m), ind(2 * m);
        std::vector<double> val(2 * m, 1.0);
        for (int i = 0; i < m; ++i) {
            rhs[i] = i + 1;
            beg[i] = 2 * i;
            ind[2 * i] = 0;
            ind[2 * i + 1] = 1;
        }
        EXPECT_EQ(QVRaddrows(env, lp, 0, m, 2 * m, rhs.data(), sense.data(), beg.data(),
                             ind.data(), val.data(), nullptr, nullptr),
                  0);
    }
    ~NormLp() { QVRfreeprob(env, &lp); }
    void basis() {
        std::vector<int> cstat(2, 0), rstat(rows, 1);
        ASSERT_EQ(QVRcopybase(env, lp, cstat.data(), rstat.data()), 0);
    }
    // Dual norm 1 + i / 100 with head -(i + 1) per row; primal norms 2, 3 and 0.5 + i.
    void norms() {
        basis();
        std::vector<double> dn(rows), rn(rows);
        std::vector<int> heads(rows);
        for (int i = 0; i < rows; ++i) {
            dn[i] = 1 + i / 100.0;
            heads[i] = -(i + 1);
            rn[i] = 0.5 + i;
        }
        const double cn[2] = {2, 3};
        ASSERT_EQ(QVRcopydnorms(env, lp, dn.data(), heads.data(), rows), 0);
        ASSERT_EQ(QVRcopypnorms(env, lp, cn, rn.data(), 2), 0);
    }
    std::vector<double> dual() {
        std::vector<double> dn(rows);
        std::vector<int> heads(rows);
        int len = 0;
        if (QVRgetdnorms(env, lp, dn.data(), heads.data(), &len)) return {};
        dn.resize(len);
        return dn;
    }
    std::vector<double> primal_rows() {
        std::vector<double> cn(2), rn(rows);
        int len = 0;
        if (QVRgetpnorms(env, lp, cn.data(), rn.data(), &len)) return {};
        return rn;
    }
};

struct Att {
    NodeAttachment *a = nullptr;
    Att() { EXPECT_EQ(node_attachment_create(&a), 0); }
    ~Att() { node_attachment_free(&a); }
};

void pricing(QVRENVptr env, int dual, int primal) {
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_DPRIIND, dual), 0);
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_PPRIIND, primal), 0);
}

std::vector<unsigned char> serial(const NodeNorms *n) {
    std::vector<unsigned char> buf(node_norms_serial_size(n), 0xCD);
    EXPECT_EQ(node_norms_serialise(n, buf.data()), buf.data() + buf.size());
    return buf;
}

}  // namespace

TEST(NodeNorms, PricingSettingsChooseWhatIsSaved) {
    TestEnv t;
    NormLp lp(t.env, 5);
    lp.norms();
    struct Case {
        int dpriind, ppriind;
        int dual_count, primal_cols;
    } cases[] = {{1, 0, 0, 0}, {2, 0, 5, 0}, {3, 1, 5, 0}, {0, 2, 0, 2}, {2, 2, 5, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dpriind * 10 + c.ppriind);
        pricing(t.env, c.dpriind, c.ppriind);
        Att att;
        node_norms_save(t.env, lp.lp, att.a);
        if (!c.dual_count && !c.primal_cols) {
            // Nothing saved: the serial form is 12 bytes of zeros.
            EXPECT_EQ(att.a->norms, nullptr);
            EXPECT_EQ(serial(att.a->norms), std::vector<unsigned char>(12, 0));
            continue;
        }
        ASSERT_NE(att.a->norms, nullptr);
        EXPECT_EQ(att.a->norms->dual_count, c.dual_count);
        EXPECT_EQ(att.a->norms->primal_col_count, c.primal_cols);
        EXPECT_EQ(att.a->norms->primal_row_count, c.primal_cols ? 5 : 0);
        EXPECT_EQ(node_norms_serial_size(att.a->norms),
                  12 + 12 * c.dual_count + (c.primal_cols ? 8 * (2 + 5) : 0));
    }
    // An LP without norms gives nothing to save, and saving replaces what was held.
    NormLp bare(t.env, 3);
    pricing(t.env, 2, 2);
    Att att;
    node_norms_save(t.env, lp.lp, att.a);
    ASSERT_NE(att.a->norms, nullptr);
    node_norms_save(t.env, bare.lp, att.a);
    EXPECT_EQ(att.a->norms, nullptr);
}

TEST(NodeNorms, RestoreExtendsRowNormsAndCutsHeadsToRows) {
    TestEnv t;
    pricing(t.env, 2, 2);
    NormLp saved(t.env, 100);
    saved.norms();
    Att att;
    node_norms_save(t.env, saved.lp, att.a);
    ASSERT_NE(att.a->norms, nullptr);
    const std::vector<double> dual = saved.dual();
    const std::vector<double> rows = saved.primal_rows();

    // Three rows more (cuts added since): three row norms of 1.0 are added.
    NormLp grown(t.env, 103);
    grown.basis();
    ASSERT_EQ(node_norms_restore(t.env, grown.lp, att.a), 0);
    EXPECT_EQ(grown.dual(), dual);
    std::vector<double> expect = rows;
    expect.insert(expect.end(), {1.0, 1.0, 1.0});
    EXPECT_EQ(grown.primal_rows(), expect);
    EXPECT_EQ(att.a->norms->primal_row_count, 103);

    // Three rows fewer: the dual norms of the first 97 heads only.
    NormLp shrunk(t.env, 97);
    shrunk.basis();
    ASSERT_EQ(node_norms_restore(t.env, shrunk.lp, att.a), 0);
    EXPECT_EQ(shrunk.dual(), std::vector<double>(dual.begin(), dual.begin() + 97));
    EXPECT_EQ(shrunk.primal_rows(), std::vector<double>(rows.begin(), rows.begin() + 97));

    // Without a basis the dual installation fails: reported once, returned negated, and no
    // primal norms are installed.
    NormLp none(t.env, 100);
    EXPECT_EQ(node_norms_restore(t.env, none.lp, att.a), -Err::NoBasis);
    EXPECT_NE(t.errors.all().find("1262"), std::string::npos);
    EXPECT_EQ(node_norms_restore(t.env, none.lp, nullptr), 0);
}

TEST(NodeNorms, SerialFormReadsBackEqual) {
    NodeNorms *n = node_norms_create();
    const double dn[3] = {1.5, 2.5, 3.5}, cn[2] = {4, 5}, rn[1] = {6};
    const int heads[3] = {2, -1, 0};
    ASSERT_EQ(node_norms_set_dual(n, 3, dn, heads), 0);
    ASSERT_EQ(node_norms_set_primal(n, 2, cn, 1, rn), 0);
    std::vector<unsigned char> buf = serial(n);
    ASSERT_EQ(buf.size(), 12u + 36 + 24);
    // The counts first, little-endian; then the dual norms, the heads, column and row norms.
    const unsigned char head[12] = {3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buf.data(), head, 12), 0);
    double first = 0;
    std::memcpy(&first, buf.data() + 12, 8);
    EXPECT_EQ(first, 1.5);
    const unsigned char *pos = buf.data();
    int status = -1;
    NodeAttachment *att = nullptr;
    ASSERT_EQ(node_attachment_create(&att), 0);
    att->norms = node_norms_deserialise(&pos, buf.data() + buf.size(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(att->norms, nullptr);
    EXPECT_EQ(pos, buf.data() + buf.size());
    EXPECT_EQ(serial(att->norms), buf);
    NodeNorms *copy = node_norms_from_parts(att->norms);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(serial(copy), buf);
    EXPECT_EQ(node_norms_from_parts(nullptr), nullptr);

    // Damaged forms: cut short, a negative count, row norms without column norms.
    pos = buf.data();
    EXPECT_EQ(node_norms_deserialise(&pos, buf.data() + buf.size() - 1, &status), nullptr);
    EXPECT_EQ(status, Err::TempRead);
    EXPECT_EQ(pos, buf.data());
    unsigned char bad[12] = {0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0};
    pos = bad;
    EXPECT_EQ(node_norms_deserialise(&pos, bad + 12, &status), nullptr);
    EXPECT_EQ(status, Err::TempRead);
    bad[8] = 0;
    bad[3] = 0x80;
    pos = bad;
    EXPECT_EQ(node_norms_deserialise(&pos, bad + 12, &status), nullptr);
    EXPECT_EQ(status, Err::TempRead);
    bad[3] = 0;
    pos = bad;
    EXPECT_EQ(node_norms_deserialise(&pos, bad + 12, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pos, bad + 12);

    // Readers and copies out of memory return NULL.
    for (long nth = 0; nth < 5; ++nth) {
        pos = buf.data();
        mem_fail_allocation(nth);
        EXPECT_EQ(node_norms_deserialise(&pos, buf.data() + buf.size(), &status), nullptr);
        mem_fail_allocation(nth);
        EXPECT_EQ(node_norms_from_parts(n), nullptr);
        mem_fail_allocation(-1);
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
    }
    NodeAttachment holder{copy, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    node_norms_free(&holder);
    EXPECT_EQ(holder.norms, nullptr);
    node_attachment_free(&att);
    NodeAttachment own{n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    node_norms_free(&own);
}

TEST(NodeNorms, SetPartsAndFailures) {
    NodeNorms *n = node_norms_create();
    const double dn[4] = {1, 2, 3, 4}, cn[2] = {5, 6}, rn[3] = {7, 8, 9};
    const int heads[4] = {0, 1, 2, 3};
    ASSERT_EQ(node_norms_set_dual(n, 2, dn, heads), 0);
    ASSERT_EQ(node_norms_set_primal(n, 2, cn, 3, rn), 0);
    // A failed reallocation leaves the part as it was.
    for (long nth = 0; nth < 2; ++nth) {
        mem_fail_allocation(nth);
        EXPECT_EQ(node_norms_set_dual(n, 4, dn, heads), QVRERR_NO_MEMORY);
        mem_fail_allocation(nth);
        EXPECT_EQ(node_norms_set_primal(n, 1, cn, 2, rn), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        ASSERT_EQ(n->dual_count, 2);
        EXPECT_EQ(n->dual_norms[1], 2);
        EXPECT_EQ(n->dual_heads[1], 1);
        ASSERT_EQ(n->primal_col_count, 2);
        ASSERT_EQ(n->primal_row_count, 3);
        EXPECT_EQ(n->primal_rows[2], 9);
    }
    // The same counts reuse the arrays, with no allocation.
    mem_fail_allocation(0);
    EXPECT_EQ(node_norms_set_dual(n, 2, dn + 2, heads + 2), 0);
    mem_fail_allocation(-1);
    EXPECT_EQ(n->dual_norms[0], 3);
    ASSERT_EQ(node_norms_set_dual(n, 0, nullptr, nullptr), 0);
    EXPECT_EQ(n->dual_norms, nullptr);
    ASSERT_EQ(node_norms_set_primal(n, 0, nullptr, 3, rn), 0);
    EXPECT_EQ(n->primal_rows, nullptr);
    EXPECT_EQ(n->primal_row_count, 0);
    NodeAttachment own{n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    node_norms_free(&own);

    // Saving never fails the caller: out of memory anywhere, the node gets no norms or all.
    TestEnv t;
    pricing(t.env, 2, 2);
    NormLp lp(t.env, 4);
    lp.norms();
    int failures = 0;
    for (long nth = 0;; ++nth) {
        Att att;
        mem_fail_allocation(nth);
        node_norms_save(t.env, lp.lp, att.a);
        mem_fail_allocation(-1);
        if (att.a->norms) {
            EXPECT_EQ(att.a->norms->dual_count, 4);
            EXPECT_EQ(att.a->norms->primal_col_count, 2);
            break;
        }
        ++failures;
    }
    EXPECT_GE(failures, 5);
    // Restoring when the row norms cannot be extended: QVRERR_NO_MEMORY, norms freed. Other
    // failures come from the norm installations, reported and negated.
    bool extension_failed = false;
    for (long nth = 0; !extension_failed; ++nth) {
        SCOPED_TRACE(nth);
        Att att;
        node_norms_save(t.env, lp.lp, att.a);
        NormLp grown(t.env, 6);
        grown.basis();
        mem_fail_allocation(nth);
        const int status = node_norms_restore(t.env, grown.lp, att.a);
        mem_fail_allocation(-1);
        ASSERT_NE(status, 0);
        if (status == QVRERR_NO_MEMORY) {
            extension_failed = true;
            EXPECT_EQ(att.a->norms, nullptr);
        } else {
            EXPECT_EQ(status, -QVRERR_NO_MEMORY);
        }
    }
}
