// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Appends the result lines of the adding run.

#include "summing/NumberEcho.h"
#include "summing/NumberFormat.h"
#include "summing/NumberText.h"
#include "summing/RunRoom.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tallora::scan {

// Appends result lines to a string without a library call per line. The string
// grows in steps that zero-fill at most a bounded amount ahead of what is written
// (its capacity still grows geometrically), and it is cut back to the bytes written
// when the writer goes. The writer keeps its own copy of the line break: the run's
// copy sits beside data that the ordering thread writes for every line. With a room
// check, every growth of the string's buffer asks it first (std::bad_alloc when it
// refuses; the lines written stay).
class LineWriter {
public:
    LineWriter(std::string& out, NumberFormat format, std::string_view eol, const RoomCheck* room = nullptr)
        : out_(out), used_(out.size()), separator_(format.separator), eol_(eol), room_(room)
    {}
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    ~LineWriter() { out_.resize(used_); }

    void Number(double value)
    {
        char* p = Room();
        p += FormatNumberTo(p, value, separator_);
        EndLine(p);
    }

    // The same for the value that text converted to: the text itself where
    // EchoNumberTextTo proves it gives the same bytes.
    void Number(double value, std::string_view text)
    {
        char* p = Room();
        const std::size_t echoed = echo_ ? EchoNumberTextTo(p, text, separator_) : 0;
        p += echoed != 0 ? echoed : FormatNumberTo(p, value, separator_);
        EndLine(p);
    }

    // Where the next result line goes: kMaxFormattedNumberLength bytes for a caller
    // that writes the number itself (LineConverter::ConvertEcho), then Echoed.
    char* Next() { return Room(); }

    // For a loop that writes many result lines at a cursor of its own: the end of the
    // room behind Next() (at least kMaxFormattedNumberLength + the line break's bytes
    // behind it), the line break, and the end of what it wrote (the next Next()).
    char* RoomEnd() noexcept { return out_.data() + out_.size(); }
    std::string_view Eol() const noexcept { return eol_; }
    void SetEnd(char* p) noexcept { used_ = static_cast<std::size_t>(p - out_.data()); }

    // Ends the result line that ends at p (begun at Next()) with the line break.
    void EndLine(char* p)
    {
        if (eol_.size() <= 2) [[likely]] {
            // both bytes stored, eol_.size() of them kept: a result line takes at most
            // 22 bytes of the kMaxFormattedNumberLength (48) that Room holds for it
            p[0] = eolPair_[0];
            p[1] = eolPair_[1];
            p += eol_.size();
        } else {
            for (const char c : eol_)
                *p++ = c;
        }
        used_ = static_cast<std::size_t>(p - out_.data());
    }

    // Ends the result line begun at Next(): its echoed bytes, or, for 0, the value
    // formatted (what Number(value, text) writes, the echo being EchoNumberTextTo's).
    void Echoed(char* p, std::size_t echoed, double value)
    {
        p += echoed != 0 ? echoed : FormatNumberTo(p, value, separator_);
        EndLine(p);
    }

    void Failed()
    {
        char* p = Room();
        *p++ = '0';
        EndLine(p);
    }

    // The bytes written so far, and the result line written from offset from on (the
    // last, when from is Used() before it), without its line break. Valid until the
    // next line is written.
    std::size_t Used() const noexcept { return used_; }
    std::string_view WrittenFrom(std::size_t from) const noexcept
    {
        return {out_.data() + from, used_ - from - eol_.size()};
    }

private:
    static constexpr std::size_t kFirstStep = 256;
    static constexpr std::size_t kMaxStep = 64 * 1024;

    char* Room()
    {
        const std::size_t need = used_ + kMaxFormattedNumberLength + eol_.size();
        if (out_.size() < need) [[unlikely]]
            Grow(need);
        return out_.data() + used_;
    }

    [[gnu::noinline]] void Grow(std::size_t need)
    {
        AskRoomForSize(room_, out_, need + step_);
        out_.resize(need + step_);
        step_ = std::min(step_ * 2, kMaxStep);
    }

    std::string& out_;
    std::size_t used_;
    std::size_t step_ = kFirstStep;
    char separator_;
    const bool echo_ = EchoSeparatorAllowed(separator_);
    const std::string eol_;
    const char eolPair_[2] = {eol_.empty() ? '\0' : eol_[0], eol_.size() < 2 ? '\0' : eol_[1]};
    const RoomCheck* const room_;
};

} // namespace tallora::scan
