#pragma once
// Line lists of a text whose line break is CR LF, and the line-break normalisation
// that turns a loaded file into such a text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallora {

// A line read from a line list holds at most this many bytes.
inline constexpr std::size_t kMaxLineBytes = 4096;

// Turns every CR LF, lone CR and lone LF into CR LF. Returns the input itself
// (moved, no copy) when nothing has to change.
std::string NormalizeLineBreaks(std::string text);

// The text up to, without, its first NUL byte.
std::string_view CutAtFirstNul(std::string_view text) noexcept;

// The line list of a content: cut at every CR LF, an empty last piece is no line.
// Holds a view of the content, which must outlive it and stay unchanged.
class LineList {
public:
    explicit LineList(std::string_view content);
    std::size_t LineCount() const noexcept;
    // Line i without its break, at most kMaxLineBytes bytes.
    std::string_view LineAt(std::size_t index) const noexcept;
    std::string_view Content() const noexcept { return content_; }

private:
    std::string_view content_;
    std::vector<std::size_t> starts_; // start offset of every line
};

} // namespace tallora
