#pragma once
// The one UTF-8 codec of the tree. Ill-formed input is never refused: each
// maximal subpart (the longest start of a well-formed sequence, or else one
// byte) becomes one U+FFFD, as Unicode recommends, so every reader of the same
// bytes sees the same text.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine::reflect {

// Length of the well-formed sequence at the start of `bytes`, or 0: no
// overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view bytes);
bool IsValidUtf8(std::string_view text);
// The text with every maximal subpart of an ill-formed sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace engine::reflect
