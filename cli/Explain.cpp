// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Explain.h"

#include "summing/LineList.h"
#include "summing/NumberScan.h"
#include "summing/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace tallora::cli {
namespace {

constexpr const char* kListingMismatch = "Interner Fehler: Zeilen, Ergebnisse und Befunde passen nicht zusammen";

} // namespace

std::string_view StatusWord(LineStatus status)
{
    switch (status) {
    case LineStatus::Ok: return "ok";
    case LineStatus::NoNumber: return "keine-zahl";
    case LineStatus::Invalid: return "ungueltig";
    case LineStatus::Overflow: return "ueberlauf";
    case LineStatus::Truncated: return "abgeschnitten";
    case LineStatus::FieldMissing: return "feld-fehlt";
    case LineStatus::Header: return "kopfzeile";
    }
    return "?";
}

namespace {

// The note's flags beside those of LocalHints: the line gave a value (its status was
// Ok before its addition), and its status was Truncated.
constexpr std::uint8_t kNoteGave = 1 << 7;
constexpr std::uint8_t kNoteTruncated = 1 << 6;
constexpr std::uint8_t kLocalFlags = kNoteTruncated - 1;
static_assert(LocalHints::kBlank < kNoteTruncated && LocalHints::kRead < kNoteTruncated &&
                  LocalHints::kSumLabel < kNoteTruncated && LocalHints::kNoWords < kNoteTruncated &&
                  LocalHints::kColumnRow < kNoteTruncated,
              "the hints' flags and the note's own share a byte");

// A line number counted up by one, its digits at the front of the buffer, with room
// to copy the whole buffer where a row begins.
class LineCounter {
public:
    explicit LineCounter(std::uint64_t last) noexcept
    {
        // The digits of the last line counted (none for 0).
        char back[20];
        std::size_t n = 0;
        for (; last != 0; last /= 10)
            back[n++] = static_cast<char>('0' + last % 10);
        for (std::size_t i = 0; i < n; ++i)
            digits_[i] = back[n - 1 - i];
        size_ = n;
    }
    void Next() noexcept
    {
        std::size_t i = size_;
        while (i > 0 && digits_[i - 1] == '9')
            digits_[--i] = '0';
        if (i > 0) {
            ++digits_[i - 1];
        } else { // 9...9 became 0...0: the number is 1 and a 0 more
            digits_[size_] = '0';
            digits_[0] = '1';
            ++size_;
        }
    }
    // Writes the digits at p (which has room for kRoom bytes) and returns their end.
    static constexpr std::size_t kRoom = 24;
    char* Write(char* p) const noexcept
    {
        std::memcpy(p, digits_, kRoom);
        return p + size_;
    }

private:
    char digits_[kRoom] = {}; // 20 digits at most (2^64 - 1)
    std::size_t size_ = 0;
};

// Copies bytes to p and moves p behind them. The pieces of a row are mostly short: up
// to 32 bytes are copied as two pieces of a fixed size that overlap (the same bytes
// as one copy), without a library call.
[[gnu::always_inline]] inline void Put(char*& p, std::string_view bytes) noexcept
{
    const char* const from = bytes.data();
    const std::size_t n = bytes.size();
    const auto fixed = [&](auto word) {
        constexpr std::size_t k = sizeof word;
        std::memcpy(&word, from, k);
        std::memcpy(p, &word, k);
        std::memcpy(&word, from + n - k, k);
        std::memcpy(p + n - k, &word, k);
    };
    struct Bytes16 {
        char b[16];
    };
    if (n >= 16 && n <= 32)
        fixed(Bytes16{});
    else if (n >= 8 && n < 16)
        fixed(std::uint64_t{});
    else if (n >= 4 && n < 8)
        fixed(std::uint32_t{});
    else if (n > 0 && n < 4) {
        p[0] = from[0];
        p[n / 2] = from[n / 2];
        p[n - 1] = from[n - 1];
    } else if (n > 32)
        std::memcpy(p, from, n);
    p += n;
}

} // namespace

void Explainer::Note(const void* self, std::string_view line, const LineRecord& record, std::string_view numberText,
                     double value, std::string_view result, LineNotes& notes)
{
    // The row but its number and its hint words: the result, the number text read
    // and the status word, each followed by TAB. The number text is the one the
    // conversion read: that of the line's first kMaxLineBytes bytes, which the
    // record's span [start, start + length) holds (LineRecord), so it is the text a
    // scan of the span gives.
    const Explainer& e = *static_cast<const Explainer*>(self);
    std::string& text = notes.text;
    const std::size_t before = text.size();
    const std::string_view status = StatusWord(record.status);
    if (e.fields_) {
        text.append(result);
        text.push_back('\t');
        e.AppendFieldNumbers(line, text);
        text.push_back('\t');
        text.append(status);
        text.push_back('\t');
    } else {
        // The usual row is put together here and appended in one step; one with a
        // long number text in pieces.
        const std::string_view number = record.length > 0 ? numberText : std::string_view();
        char row[192];
        if (result.size() + number.size() + status.size() + 3 <= sizeof row) [[likely]] {
            char* p = row;
            Put(p, result);
            *p++ = '\t';
            Put(p, number);
            *p++ = '\t';
            Put(p, status);
            *p++ = '\t';
            text.append(row, static_cast<std::size_t>(p - row));
        } else {
            text.append(result);
            text.push_back('\t');
            text.append(number);
            text.push_back('\t');
            text.append(status);
            text.push_back('\t');
        }
    }
    LineNote note;
    note.value = value;
    note.length = static_cast<std::uint32_t>(text.size() - before);
    // Whether the line gave a value is the record's word until its addition, which
    // the row learns of from the note (failed).
    const bool gave = record.status == LineStatus::Ok && value == value;
    if (e.hints_) {
        const LocalHints local = e.hints_->Local(line, record, gave, gave ? value : 0.0);
        note.bits = local.bits;
        note.flags = local.flags;
    }
    note.flags |= (gave ? kNoteGave : 0) | (record.status == LineStatus::Truncated ? kNoteTruncated : 0);
    notes.lines.push_back(note);
}

void Explainer::Carry(const void* self, const LineNotes& job, NoteCarry& carry) noexcept
{
    // As MakeRows takes the carry on, without the rows: the lines are counted; the
    // hints' state after the job is that after its last line that ends the group
    // whatever came before (HintReader::EndsGroup), then taken on line by line as
    // Join takes it; with no such line, from the carry before, over every line.
    const Explainer& e = *static_cast<const Explainer*>(self);
    const std::vector<LineNote>& lines = job.lines;
    carry.lines += lines.size();
    if (!e.hints_)
        return;
    std::size_t from = lines.size();
    while (from > 0) {
        const LineNote& note = lines[from - 1];
        if (HintReader::EndsGroup({note.bits, static_cast<std::uint8_t>(note.flags & kLocalFlags)},
                                  (note.flags & kNoteGave) != 0))
            break;
        --from;
    }
    HintState state{carry.index + from, carry.count, carry.sum};
    if (from > 0) { // the state after a line that ends the group
        state.groupLines = 0;
        state.groupSum = 0.0;
    }
    const bool doubleAdd = HintReader::DoubleAddHolds();
    for (std::size_t i = from; i < lines.size(); ++i) {
        const LineNote& note = lines[i];
        const bool gave = (note.flags & kNoteGave) != 0;
        e.hints_->JoinBits({note.bits, static_cast<std::uint8_t>(note.flags & kLocalFlags)}, gave,
                           gave ? note.value : 0.0, state, doubleAdd);
    }
    carry.index += lines.size();
    carry.count = state.groupLines;
    carry.sum = state.groupSum;
}

void Explainer::Rows(const void* self, LineNotes& job, const NoteCarry& before)
{
    NoteCarry carry = before;
    static_cast<const Explainer*>(self)->MakeRows(job.lines, job.text, carry, job.rows);
}

void Explainer::Take(LineNotes& notes, std::string& out)
{
    // The rows made on the workers come first (nothing waited in the notes when their
    // jobs began); into an empty out they move without a copy.
    if (!notes.rows.empty()) {
        if (out.empty())
            out.swap(notes.rows);
        else
            out.append(notes.rows);
        notes.rows.clear();
    }
    MakeRows(notes.lines, notes.text, notes.carry, out);
}

void Explainer::MakeRows(const std::vector<LineNote>& lines, std::string_view text, NoteCarry& carry,
                         std::string& out) const
{
    if (lines.empty()) {
        if (!text.empty())
            throw std::logic_error(kListingMismatch);
        return;
    }
    // Room for every row but its hint words, written straight into out: the noted
    // bytes, a line number (of at most digits digits), a TAB and the line break, and
    // LineCounter::kRoom bytes for the last line number's copy; rows with hint words
    // make room for them as they come. (A row's number is copied as kRoom bytes, of
    // which the row's next bytes overwrite those past its digits.)
    std::size_t digits = 1;
    for (std::uint64_t last = carry.lines + lines.size(); last >= 10; last /= 10)
        ++digits;
    const std::size_t used = out.size();
    out.resize(used + text.size() + lines.size() * (digits + 1 + eol_.size()) + LineCounter::kRoom);
    LineCounter count(carry.lines);
    HintState state{carry.index, carry.count, carry.sum};
    const bool hints = hints_.has_value();
    const bool doubleAdd = HintReader::DoubleAddHolds();
    std::string words; // a row's hint words
    std::size_t noted = 0;
    char* p = out.data() + used;
    for (const LineNote& note : lines) {
        if (note.length > text.size() - noted)
            throw std::logic_error(kListingMismatch);
        const std::string_view row = text.substr(noted, note.length);
        noted += note.length;
        count.Next();
        p = count.Write(p);
        *p++ = '\t';
        if (!note.failed) [[likely]] {
            Put(p, row);
        } else {
            // The addition failed: the result reads "0", and the status says why
            // (Truncated wins over Overflow).
            const std::size_t numberAt = row.find('\t') + 1;
            const std::size_t numberEnd = row.find('\t', numberAt);
            if (numberAt == 0 || numberEnd == std::string_view::npos)
                throw std::logic_error(kListingMismatch);
            Put(p, "0\t");
            Put(p, row.substr(numberAt, numberEnd + 1 - numberAt));
            Put(p, StatusWord((note.flags & kNoteTruncated) ? LineStatus::Truncated : LineStatus::Overflow));
            *p++ = '\t';
        }
        if (hints) {
            // The hint words, the fifth field (empty where the line has none). The
            // line gave a value if its addition went through too.
            const bool gave = (note.flags & kNoteGave) && !note.failed;
            const std::uint16_t bits =
                hints_->JoinBits({note.bits, static_cast<std::uint8_t>(note.flags & kLocalFlags)}, gave,
                                 gave ? note.value : 0.0, state, doubleAdd);
            if (bits != 0) [[unlikely]] {
                LineHints hinted;
                hinted.bits = bits;
                if (bits & kHintColumn)
                    hinted.column = hints_->Table().amountTitle;
                words.clear();
                AppendHintWords(hinted, words);
                // Room for these words beside what the rows still to come were given.
                const std::size_t at = static_cast<std::size_t>(p - out.data());
                out.resize(out.size() + words.size());
                p = out.data() + at;
                Put(p, words);
            }
        }
        Put(p, eol_);
    }
    if (noted != text.size())
        throw std::logic_error(kListingMismatch);
    out.resize(static_cast<std::size_t>(p - out.data()));
    carry.lines += lines.size();
    carry.index = state.line;
    carry.count = state.groupLines;
    carry.sum = state.groupSum;
}

void Explainer::BeginInput(std::string_view firstText, const FieldReader* fields)
{
    // The hints start afresh with each input; the line numbers go on.
    if (showHints_)
        hints_.emplace(format_, ProbeLines(firstText), fields);
    if (notes_) {
        notes_->carry.index = 0;
        notes_->carry.count = 0;
        notes_->carry.sum = 0.0;
    }
}

void Explainer::AppendFieldNumbers(std::string_view line, std::string& out) const
{
    const std::vector<FieldReading> readings = fields_->Explain(line);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (i > 0)
            out.push_back(';');
        const FieldReading& r = readings[i];
        if (r.subtract && !r.numberText.empty())
            out.append("-(").append(r.numberText).append(")");
        else
            out.append(r.numberText);
    }
}

} // namespace tallora::cli
