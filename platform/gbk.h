#pragma once
// GBK (code page 936) <-> UTF-8 through iconv. Archives hold GBK; memory holds UTF-8.
#include <string>
#include <string_view>

namespace gbk {

// GBK bytes to UTF-8. Bytes that are not valid GBK become U+FFFD (one per bad byte or
// incomplete sequence). Returns false when any such replacement was made.
bool ToUtf8(std::string_view gbk, std::string& utf8);
std::string ToUtf8(std::string_view gbk);

// UTF-8 to GBK. Characters GBK cannot hold, and invalid UTF-8, become '?'. Returns false
// when any such replacement was made.
bool FromUtf8(std::string_view utf8, std::string& gbkOut);
std::string FromUtf8(std::string_view utf8);

}  // namespace gbk
