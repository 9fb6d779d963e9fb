// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HintMarks.h"

#include "app/AreaColours.h"
#include "app/LineMarks.h"
#include "app/TextArea.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <QEvent>
#include <QPalette>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallora {

namespace {

QString Quoted(const std::string& title)
{
    return QStringLiteral("\u201E") + AreaBytesAsText(title) + QStringLiteral("\u201C");
}

} // namespace

QColor HintColour(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const bool darkBase = base.lightnessF() < 0.5;
    // An amber, made darker on a light base and lighter on a dark one until it stands
    // out from the base by 3:1 (4:1 where it can, for a thin line).
    QColor best;
    for (int step = 0; step <= 40; ++step) {
        const int lightness = darkBase ? 120 + step * 3 : 140 - step * 3;
        const QColor amber = QColor::fromHsl(34, 255, std::clamp(lightness, 0, 255));
        best = amber;
        if (ContrastRatio(amber, base) >= 4.0)
            break;
    }
    return best;
}

QString HintDescription(const LineHints& hints, DecimalMark decimalMark)
{
    struct Sentence {
        std::uint16_t bit;
        const char* text;
    };
    static constexpr Sentence kSentences[] = {
        {kHintDate, "Sieht aus wie ein Datum"},
        {kHintTime, "Sieht aus wie eine Uhrzeit"},
        {kHintIban, "Teil einer IBAN"},
        {kHintDigitRun, "Lange Ziffernfolge ohne Komma: eher eine Konto-, Kunden- oder Belegnummer als ein Betrag"},
        {kHintSumLine, "Sieht aus wie eine Summenzeile: ihr Betrag steckt schon in den Zeilen darüber"},
        {kHintHeader, "Steht über oder außerhalb der Tabelle: eher eine Angabe als ein Betrag"},
        {kHintMinusApart, "Minus mit Abstand vor der Zahl: nicht als Vorzeichen gelesen"},
        {kHintOtherNotation, nullptr},
        {kHintMinusAfter, "Minus hinter der Zahl: nicht als Vorzeichen gelesen"},
        {kHintParentheses, "Zahl in Klammern: in Buchführungen oft ein negativer Betrag, hier positiv gelesen"},
        {kHintPercent, "Ein Prozentsatz, kein Betrag"},
    };
    QStringList lines;
    for (const Sentence& s : kSentences) {
        if (!(hints.bits & s.bit))
            continue;
        if (s.bit == kHintOtherNotation)
            lines << (decimalMark == DecimalMark::Point
                          ? QStringLiteral("Deutsche Schreibweise? Hier ist das Komma Tausendertrenner")
                          : QStringLiteral("Englische Schreibweise? Hier ist der Punkt Tausendertrenner"));
        else
            lines << QString::fromUtf8(s.text);
    }
    if (hints.bits & kHintColumn)
        lines << QStringLiteral("Der Betrag steht wohl in der Spalte %1 (Rechtsklick: Nur Spalte %1 addieren)")
                     .arg(Quoted(hints.column));
    for (QString& line : lines)
        line = QStringLiteral("Hinweis: ") + line;
    return lines.join(QLatin1Char('\n'));
}

LineHints HintIndex::At(std::size_t line) const
{
    const auto it =
        std::lower_bound(hinted.begin(), hinted.end(), line, [](const Entry& e, std::size_t l) { return e.line < l; });
    LineHints hints;
    if (it != hinted.end() && it->line == line) {
        hints.bits = it->bits;
        if (hints.bits & kHintColumn)
            hints.column = column;
    }
    return hints;
}

namespace {

// What the hint pass reads of one line: its record and value, as the add read them.
class LineReading {
public:
    explicit LineReading(const HintSource& source) : source_(source), buffer_(kMaxLineBytes, '\0') {}

    std::optional<double> Read(std::string_view line, std::uint8_t status, LineRecord& record)
    {
        record = LineRecord{};
        record.status = static_cast<LineStatus>(status);
        if (record.status != LineStatus::Ok)
            return std::nullopt;
        double value = 0;
        if (source_.fields) {
            if (source_.fields->Read(line, value, scratch_, &record) != LineStatus::Ok)
                return std::nullopt;
            return value;
        }
        std::size_t start = 0, end = 0;
        const std::string_view text =
            ScanNumberTextBack(line, source_.format, buffer_.data() + line.size(), &start, &end);
        record.start = static_cast<std::uint16_t>(start);
        record.length = static_cast<std::uint16_t>(end - start);
        if (TryParseNumberText(text, source_.format.separator, value) != NumberStatus::Ok)
            return std::nullopt;
        return value;
    }

private:
    const HintSource& source_;
    std::string buffer_;
    FieldScratch scratch_;
};

// The hints of the lines of piece, the first of which is source line first.
void HintPiece(const HintSource& source, std::string_view piece, std::size_t first, HintReader reader, HintIndex& out)
{
    const std::vector<std::uint8_t>& status = *source.status;
    LineReading reading(source);
    std::size_t i = first;
    auto visit = [&](std::string_view line) {
        if (i >= status.size())
            return;
        LineRecord record;
        const std::optional<double> value = reading.Read(line, status[i], record);
        const LineHints hints = reader.Next(line, record, value);
        if (!hints.Empty()) {
            out.hinted.push_back({i, hints.bits});
            if (hints.bits & kHintColumn)
                out.column = hints.column;
        }
        if (!hints.Empty() || !value || *value == 0.0)
            out.stops.push_back(i);
        ++i;
    };
    ForEachLoadedLine(piece, visit);
}

bool IsBlankLine(std::string_view line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Runs work(0) ... work(n - 1), each on a thread of its own but the first, which runs
// here (as does one whose thread cannot be started).
template <class Work> void OnThreads(std::size_t n, const Work& work)
{
    std::vector<std::thread> workers;
    for (std::size_t k = 1; k < n; ++k) {
        try {
            workers.emplace_back(work, k);
        } catch (const std::system_error&) {
            work(k);
        }
    }
    work(0);
    for (std::thread& worker : workers)
        worker.join();
}

// What one pass over a piece of text finds: whether it is loaded text (every break a
// CR LF, no NUL) and its lines.
struct PieceCount {
    bool loaded = true;
    std::size_t lines = 0;
};

// As loadedForm and a line per LF (and the last line without a break) give them, in
// one pass: CountAddedLineBreakBytes is LFs + CRs - 2 * pairs (pairs: CR LF), which is
// 0 exactly when every CR and every LF is one of a pair, and then the LFs are the pairs.
PieceCount CountPiece(std::string_view piece) noexcept
{
    const char* p = piece.data();
    const char* const end = p + piece.size();
    std::size_t crs = 0, lfs = 0, pairs = 0;
    bool nul = false;
#if defined(__SSE2__)
    // Per byte lane, 8-bit counters (a match compares to -1, which is subtracted),
    // summed into the totals before they can wrap.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    __m128i nuls = zero;
    const auto sum = [&](__m128i counts) {
        const __m128i s = _mm_sad_epu8(counts, zero);
        return static_cast<std::size_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
    };
    while (end - p >= 17) { // the second load reads one byte further
        __m128i crCount = zero, lfCount = zero, pairCount = zero;
        for (int round = 0; round < 255 && end - p >= 17; ++round, p += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i isCr = _mm_cmpeq_epi8(block, cr);
            crCount = _mm_sub_epi8(crCount, isCr);
            lfCount = _mm_sub_epi8(lfCount, _mm_cmpeq_epi8(block, lf));
            pairCount = _mm_sub_epi8(pairCount, _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf)));
            nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(block, zero));
        }
        crs += sum(crCount);
        lfs += sum(lfCount);
        pairs += sum(pairCount);
    }
    nul = _mm_movemask_epi8(nuls) != 0;
#endif
    for (; p != end; ++p) {
        crs += *p == '\r';
        lfs += *p == '\n';
        pairs += *p == '\r' && p + 1 != end && p[1] == '\n';
        nul = nul || *p == '\0';
    }
    PieceCount count;
    count.loaded = !nul && crs == pairs && lfs == pairs;
    count.lines = lfs + (!piece.empty() && piece.back() != '\n' ? 1 : 0);
    return count;
}

// Texts shorter than this take one thread.
constexpr std::size_t kParallelHintBytes = 4 << 20;

} // namespace

HintIndex ComputeHints(const HintSource& source, unsigned threads)
{
    HintIndex index;
    const std::string_view text = source.text;
    const ProbedLines probed = ProbeLines(text);
    const HintReader reader(source.format, probed, source.fields, source.titleLine);
    // Any other text than a loaded one goes line by line through its line list, as the
    // add read it.
    auto byLineList = [&] {
        const std::vector<std::uint8_t>& status = *source.status;
        HintReader sequential = reader;
        LineReading reading(source);
        const LineList lines(text);
        for (std::size_t i = 0; i < lines.LineCount() && i < status.size(); ++i) {
            LineRecord record;
            const std::string_view line = lines.LineAt(i);
            const std::optional<double> value = reading.Read(line, status[i], record);
            const LineHints hints = sequential.Next(line, record, value);
            if (!hints.Empty()) {
                index.hinted.push_back({i, hints.bits});
                if (hints.bits & kHintColumn)
                    index.column = hints.column;
            }
            if (!hints.Empty() || !value || *value == 0.0)
                index.stops.push_back(i);
        }
        return index;
    };
    auto loadedForm = [](std::string_view bytes) {
        return CountAddedLineBreakBytes(bytes) == 0 && bytes.find('\0') == std::string_view::npos;
    };
    const bool parallel = text.size() >= kParallelHintBytes && threads != 1;
    if (!parallel && !loadedForm(text))
        return byLineList();

    // A long text in pieces, one thread each. A reader reads a text line after line:
    // what it knows of the lines before the next one is the lines since the last blank
    // or sum line (the group a sum line closes) and whether the table's title line is
    // behind. So a piece starts right after a blank line or a line labelled as a sum
    // (a line a fresh reader finds a sum line by its label alone), beyond the first
    // lines that hold the title line, with a reader that has read that many blank
    // lines: it knows then what a reader of all the lines before would know.
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, 16u);
    const std::size_t probedEnd = probed.ends.empty() ? 0 : probed.ends.back();
    HintReader warm = reader;
    const LineRecord none;
    for (std::size_t i = 0; i <= kTableProbeLines; ++i)
        (void)warm.Next({}, none, std::nullopt);
    std::vector<std::size_t> starts{0};
    std::vector<bool> afterSumLine{false}; // the piece starts after a sum line (its status is to be checked)
    if (parallel && threads > 1) {
        LineReading reading(source);
        for (unsigned k = 1; k < threads; ++k) {
            std::size_t at = NextLineStart(text, std::max(probedEnd, text.size() / threads * k));
            if (at <= starts.back())
                continue;
            // The first blank or labelled sum line from there on, within a few thousand lines.
            for (int tried = 0; tried < 4096 && at < text.size(); ++tried) {
                const char* brk = FindLineBreak(text.data() + at, text.data() + text.size());
                const std::size_t length = static_cast<std::size_t>(brk - (text.data() + at));
                const std::string_view line = text.substr(at, std::min(length, kMaxLineBytes));
                const std::size_t next = NextLineStart(text, at + length);
                bool sumLine = false;
                bool blank = IsBlankLine(line);
                if (!blank) {
                    LineRecord record;
                    const std::optional<double> value =
                        reading.Read(line, static_cast<std::uint8_t>(LineStatus::Ok), record);
                    HintReader fresh = warm;
                    sumLine = value && (fresh.Next(line, record, value).bits & kHintSumLine);
                }
                at = next;
                if (blank || sumLine) {
                    if (at < text.size()) {
                        starts.push_back(at);
                        afterSumLine.push_back(sumLine);
                    }
                    break;
                }
            }
        }
    }
    const std::size_t pieces = starts.size();
    starts.push_back(text.size());
    // The first line of each piece: the lines of the pieces before it, counted on
    // every thread at once, each also making sure that its piece is loaded text.
    std::vector<std::size_t> lineCounts(pieces, 0);
    std::vector<char> loaded(pieces, 1);
    OnThreads(pieces, [&](std::size_t k) {
        const std::string_view piece = text.substr(starts[k], starts[k + 1] - starts[k]);
        const PieceCount count = CountPiece(piece);
        if (parallel && !count.loaded) {
            loaded[k] = 0;
            return;
        }
        // Every break of loaded text is CR LF: a line per LF, and the last line of the
        // text where it has no break.
        lineCounts[k] = count.lines;
    });
    if (std::find(loaded.begin(), loaded.end(), 0) != loaded.end())
        return byLineList();
    std::vector<std::size_t> firstLines(pieces, 0);
    for (std::size_t k = 1; k < pieces; ++k)
        firstLines[k] = firstLines[k - 1] + lineCounts[k - 1];
    // A piece after a sum line whose line gave no value in the add (its total went
    // beyond the range) is read on by the piece before it.
    const std::vector<std::uint8_t>& status = *source.status;
    std::vector<std::size_t> keep{0};
    for (std::size_t k = 1; k < pieces; ++k) {
        const std::size_t before = firstLines[k] - 1;
        if (afterSumLine[k] && (before >= status.size() || status[before] != static_cast<std::uint8_t>(LineStatus::Ok)))
            continue;
        keep.push_back(k);
    }
    std::vector<HintIndex> parts(keep.size());
    auto work = [&](std::size_t p) {
        const std::size_t from = starts[keep[p]];
        const std::size_t to = p + 1 < keep.size() ? starts[keep[p + 1]] : text.size();
        HintPiece(source, text.substr(from, to - from), firstLines[keep[p]], p == 0 ? reader : warm, parts[p]);
    };
    OnThreads(keep.size(), work);
    // The parts one after the other, each copied on a thread of its own.
    std::vector<std::size_t> hintedAt(parts.size() + 1, 0), stopsAt(parts.size() + 1, 0);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        hintedAt[p + 1] = hintedAt[p] + parts[p].hinted.size();
        stopsAt[p + 1] = stopsAt[p] + parts[p].stops.size();
        if (!parts[p].column.empty())
            index.column = parts[p].column;
    }
    index.hinted.resize(hintedAt.back());
    index.stops.resize(stopsAt.back());
    OnThreads(parts.size(), [&](std::size_t p) {
        std::copy(parts[p].hinted.begin(), parts[p].hinted.end(),
                  index.hinted.begin() + static_cast<std::ptrdiff_t>(hintedAt[p]));
        std::copy(parts[p].stops.begin(), parts[p].stops.end(),
                  index.stops.begin() + static_cast<std::ptrdiff_t>(stopsAt[p]));
    });
    return index;
}

THintMarks::THintMarks(TextArea* source, TLineMarks* marks) : QObject(source), source_(source), marks_(marks)
{
    const auto n = static_cast<unsigned long>(kHintIndicator);
    source->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, n,
                          static_cast<long>(QsciScintillaBase::INDIC_COMPOSITIONTHICK));
    source->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, n, 1L);
    SetColour();
    connect(source, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int, int linesAdded, int, int, int, int, int) {
                Modified(position, type, linesAdded);
            });
    connect(source, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { MarkVisible(); });
    marks->SetMoreDescription([this](int line) { return Description(line); });
    source->installEventFilter(this);
}

void THintMarks::SetColour()
{
    source_->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, static_cast<unsigned long>(kHintIndicator),
                           HintColour(source_->palette()));
}

bool THintMarks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == source_ && event->type() == QEvent::PaletteChange)
        SetColour();
    return QObject::eventFilter(watched, event);
}

void THintMarks::Set(HintIndex index, DecimalMark decimalMark)
{
    index_ = std::move(index);
    decimalMark_ = decimalMark;
    shown_ = true;
    dirty_ = true;
    MarkVisible();
}

void THintMarks::Clear()
{
    index_ = {};
    shown_ = false;
    ClearIndicators();
}

THintMarks::Aside THintMarks::TakeAside()
{
    Aside aside{std::move(index_), decimalMark_, shown_};
    index_ = {};
    shown_ = false;
    ClearIndicators();
    return aside;
}

void THintMarks::PutBack(Aside aside)
{
    if (aside.shown)
        Set(std::move(aside.index), aside.decimalMark);
}

bool THintMarks::Valid()
{
    if (!shown_)
        return false;
    if (!marks_->Valid()) {
        Clear();
        return false;
    }
    return true;
}

LineHints THintMarks::At(int line)
{
    if (line < 0 || !Valid() || !marks_->RecordOf(line))
        return {};
    return index_.At(static_cast<std::size_t>(line));
}

QString THintMarks::Description(int line)
{
    return HintDescription(At(line), decimalMark_);
}

void THintMarks::Modified(int position, int type, int linesAdded)
{
    if (!(type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT)) || !shown_)
        return;
    // The line numbers follow the edit as the marks' statuses do; the edited line
    // loses its hint (the marks drop its record).
    const auto line = static_cast<std::size_t>(
        source_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
    const auto gone = static_cast<std::size_t>(linesAdded < 0 ? -linesAdded : 0);
    auto shift = [&](std::size_t l, std::size_t& out) {
        if (l < line) {
            out = l;
            return true;
        }
        if (l == line || l <= line + gone)
            return false;
        out = linesAdded >= 0 ? l + static_cast<std::size_t>(linesAdded) : l - gone;
        return true;
    };
    std::vector<HintIndex::Entry> hinted;
    for (const HintIndex::Entry& e : index_.hinted) {
        std::size_t l;
        if (shift(e.line, l))
            hinted.push_back({l, e.bits});
    }
    index_.hinted = std::move(hinted);
    std::vector<std::size_t> stops;
    for (const std::size_t s : index_.stops) {
        std::size_t l;
        if (shift(s, l))
            stops.push_back(l);
    }
    index_.stops = std::move(stops);
    dirty_ = true;
}

void THintMarks::ClearIndicators()
{
    const long length = source_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    source_->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(kHintIndicator));
    source_->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL, length);
    markedFirst_ = markedEnd_ = 0;
}

void THintMarks::MarkVisible()
{
    if (!Valid())
        return;
    const LinesToMark lines = LinesToMarkIn(*source_, source_->ViewLineCount());
    if (!dirty_ && lines.wantFirst >= markedFirst_ && lines.wantEnd <= markedEnd_)
        return;
    ClearIndicators();
    dirty_ = false;
    markedFirst_ = lines.first;
    markedEnd_ = lines.end;
    auto it = std::lower_bound(index_.hinted.begin(), index_.hinted.end(), static_cast<std::size_t>(markedFirst_),
                               [](const HintIndex::Entry& e, std::size_t l) { return e.line < l; });
    source_->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(kHintIndicator));
    for (; it != index_.hinted.end() && it->line < static_cast<std::size_t>(markedEnd_); ++it) {
        const int line = static_cast<int>(it->line);
        const std::optional<LineRecord> record = marks_->RecordOf(line);
        if (!record)
            continue;
        const long start = source_->LineStartPosition(line);
        const long end =
            source_->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
        const long from = std::min(end, start + record->start);
        const long to = std::min(end, from + record->length);
        if (to > from)
            source_->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from),
                                   to - from);
    }
}

bool THintMarks::GoToNextStop(bool forward)
{
    if (!Valid())
        return false;
    const auto caret = static_cast<std::size_t>(std::max(0, source_->CaretLine()));
    const std::vector<std::size_t>& stops = index_.stops;
    std::optional<std::size_t> target;
    if (forward) {
        for (auto it = std::upper_bound(stops.begin(), stops.end(), caret); it != stops.end() && !target; ++it)
            if (marks_->RecordOf(static_cast<int>(*it)))
                target = *it;
    } else {
        for (auto it = std::lower_bound(stops.begin(), stops.end(), caret); it != stops.begin() && !target;) {
            --it;
            if (marks_->RecordOf(static_cast<int>(*it)))
                target = *it;
        }
    }
    if (!target)
        return false;
    const int line = static_cast<int>(*target);
    source_->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, static_cast<unsigned long>(line));
    source_->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    marks_->ShowDescriptionAtCaret();
    return true;
}

} // namespace tallora
