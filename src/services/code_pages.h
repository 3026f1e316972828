// The code pages older workbooks wrote their texts in, read into Unicode.
#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Appends bytes written in a Windows code page to out as UTF-8 and returns true, or returns false
// with out unchanged when the program has no table for that code page. A byte or pair the code
// page leaves undefined becomes "?". The tables are Debian's glibc iconv data, made by
// scripts/make_text_encoding_tables.py: 367, 437, 737, 775, 850, 852, 855, 857, 858, 860-863, 865,
// 866, 869, 874, 932, 949, 950, 1250-1258, 10000, 10007, 10017, 10029 and 10079. Code page 936 is
// the program's own text encoding's subset and needs none (services/text_encoding.h).
bool AppendCodePageAsUtf8(std::string& out, std::string_view bytes, int codePage);

}  // namespace morvane
