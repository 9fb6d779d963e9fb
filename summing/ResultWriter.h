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
        Finish(p);
    }

    // The same for the value that text converted to: the text itself where
    // EchoNumberTextTo proves it gives the same bytes.
    void Number(double value, std::string_view text)
    {
        char* p = Room();
        const std::size_t echoed = echo_ ? EchoNumberTextTo(p, text, separator_) : 0;
        p += echoed != 0 ? echoed : FormatNumberTo(p, value, separator_);
        Finish(p);
    }

    void Failed()
    {
        char* p = Room();
        *p++ = '0';
        Finish(p);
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

    void Grow(std::size_t need)
    {
        AskRoomForSize(room_, out_, need + step_);
        out_.resize(need + step_);
        step_ = std::min(step_ * 2, kMaxStep);
    }

    void Finish(char* p)
    {
        for (const char c : eol_)
            *p++ = c;
        used_ = static_cast<std::size_t>(p - out_.data());
    }

    std::string& out_;
    std::size_t used_;
    std::size_t step_ = kFirstStep;
    char separator_;
    const bool echo_ = EchoSeparatorAllowed(separator_);
    const std::string eol_;
    const RoomCheck* const room_;
};

} // namespace tallora::scan
