// The parts of the text-file toolkit that know the problem or one format: row-type letters,
// the MPS field errors, keyed Shell sorts and the name widths of a problem. The character
// classes, line and field readers, numbers and padding are in env/text_fields.h.
#pragma once
#include <cstdio>

#include "env/text_fields.h"

struct Environment;
struct Problem;

// Reads a row-type letter after white space: 1 with the letter in upper case in *type and
// *next after it, else 0 with both untouched.
int rd_read_row_type(const char *text, const unsigned char *table, char *type, const char **next);

// Prints the field-reader error of code (Err::NotRowName, Err::NotColName with the name;
// Err::FxAfterBound to Err::BvAfterBound, Err::RepeatedUpper, Err::RepeatedLower with the line
// only; other codes print nothing) and returns -code.
int rd_report_error(Environment *env, int code, const char *name, int line);

// Sorts count int keys ascending, moving one 8-byte payload item with each key.
void rd_sort_int_keys(int count, int *keys, void *payload);

// Widths of the column-name and row-name fields of a problem (rd_name_list_width of each).
void rd_name_widths(const Problem *lp, int *column_width, int *row_width);
