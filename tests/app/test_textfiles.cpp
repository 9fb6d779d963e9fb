// SPDX-License-Identifier: GPL-3.0-or-later
// Loading text files into a text area and saving an area into a file: the bytes, the
// identical-text rule, and every failure with its message and what it leaves behind.

#include "app/TextArea.h"
#include "app/TextFiles.h"
#include "platform/FileAccess.h"
#include "summing/LineList.h"
#include "test_textarea_support.h"

#include <QtTest/QTest>

#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using tallora::LoadTextFile;
using tallora::SaveTextFile;
using tallora::TextArea;
using namespace tallora::test;

namespace {

// Collects the lines through LineCount and LineAt, so a test can compare a whole area with an
// expected vector in one check. It takes LineCount once before the loop; an area without lines
// gives an empty vector.
std::vector<std::string> AllLines(const TextArea& area)
{
    std::vector<std::string> lines;
    for (int i = 0, n = area.LineCount(); i < n; ++i)
        lines.push_back(area.LineAt(i));
    return lines;
}

// A caret position that EXPECT_EQ can compare through the defaulted operator==. Both numbers start
// at -1, which is no valid position, so a position that getCursorPosition failed to fill in does
// not match a real one such as {0, 0}.
struct Caret {
    int line = -1, index = -1;
    bool operator==(const Caret&) const = default;
};

Caret CaretOf(const TextArea& area)
{
    Caret c;
    area.getCursorPosition(&c.line, &c.index);
    return c;
}

// The byte cases of loading: file bytes in; content and lines out.
TEST(LoadTextFile, NormalisesBreaksCutsAtNulAndGivesTheLines)
{
    // A break ends a line and does not open another: "1\n2\n" gives two lines, while "\r\n" gives
    // one empty line and an empty file none. In "a\r\r\nb" the first CR is a break by itself and
    // CR LF is the second, hence an empty line between a and b. Texts with a NUL need the explicit
    // length, as a string built from a plain literal would stop there. The literals are split
    // after a hex escape because the escape would otherwise take in the digit 1.
    const struct {
        std::string file, content;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\rb\n\nc", "a\r\nb\r\n\r\nc", {"a", "b", "", "c"}},
        {"1\n2\n", "1\r\n2\r\n", {"1", "2"}},
        {"1\n2\n\n", "1\r\n2\r\n\r\n", {"1", "2", ""}},
        {"a\n\rb", "a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\r\nb", "a\r\n\r\nb", {"a", "", "b"}},
        {"a\r", "a\r\n", {"a"}},
        {"", "", {}},
        {"\r\n", "\r\n", {""}},
        {std::string("ab\0c\r\nd", 7), "ab", {"ab"}},
        {std::string("\xFF\xFE"
                     "1\0",
                     4),
         "\xFF\xFE"
         "1",
         {"\xFF\xFE"
          "1"}},
        {"\xEF\xBB\xBF"
         "1",
         "\xEF\xBB\xBF"
         "1",
         {"\xEF\xBB\xBF"
          "1"}},
        {"x\r\n\r\n", "x\r\n\r\n", {"x", ""}},
        {"12,50 \x80\r\n", "12,50 \x80\r\n", {"12,50 \x80"}},
    };
    TempDir dir;
    TextArea area;
    // The area is shared by the cases, so a load has to get rid of what was there before,
    // beginning with these two lines. "a\n\rb" and "a\r\r\nb" give the same content, so the second
    // of them meets an area that already holds its text.
    area.ReplaceContent("Beispiel 1\r\nBeispiel 2\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.file));
        const std::string path = dir / "in.txt";
        PutFile(path, c.file);
        LoadTextFile(area, path);
        // Compared as hex, so that a failure shows CR, LF and bytes above 7F instead of an
        // unreadable text.
        EXPECT_EQ(Hex(area.AreaText()), Hex(c.content));
        EXPECT_EQ(area.LineCount(), static_cast<int>(c.lines.size()));
        EXPECT_EQ(AllLines(area), c.lines);
    }
}

// Files longer than one read block: a break cut by a block boundary is normalised as
// in the whole text (NormalizeLineBreaks is the reference), and the identical-text rule
// holds across blocks.
TEST(LoadTextFile, BreaksCutByReadBlocksAndTheSameTextAcrossBlocks)
{
    const std::size_t block = tallora::TextFileReader::kBlockBytes;
    // One byte short of a block: the first byte appended to it is the last of block one, and the
    // second is the first of block two. With "\r\nb\n" the CR therefore ends one block and the LF
    // opens the next, which must still give a single break.
    const std::string a(block - 1, 'a');
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"CR LF cut by the boundary", a + "\r\nb\n"},
        {"lone CR before the boundary", a + "\rb"},
        {"CR before the boundary, CR LF after it", a + "\r\r\nb"},
        {"LF after the boundary", a + "a\nb"},
        {"lone CR as the last byte of the first block and of the file", a + "\r"},
        {"LF CR across the boundary", a + "\n\rb"},
        {"NUL in the second block",
         a + "a\n1\r" +
             std::string("\0"
                         "2\n",
                         3)},
        {"three blocks of short lines",
         [] {
             std::string t;
             // Mixes the three kinds of break: for i = 0 to 3 it adds "2\r\n", "1,5\n", "1,5\n"
             // and "\r". The pattern repeats every 20 bytes, and the lone CR comes straight after
             // an LF, which makes an empty line.
             for (int i = 0; t.size() < 3 * (1u << 20); ++i)
                 t += i % 3 ? "1,5\n" : (i % 2 ? "\r" : "2\r\n");
             return t;
         }()},
    };
    TempDir dir;
    const std::string path = dir / "gross.txt";
    TextArea area;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(path, c.file);
        // Puts a different text in before each case, so a load that did nothing could not pass on
        // the result of the previous case.
        area.ReplaceContent("vorher\r\n");
        LoadTextFile(area, path);
        const std::string expected(tallora::CutAtFirstNul(tallora::NormalizeLineBreaks(c.file)));
        // The size is compared by value and the text only as true or false, because a failed
        // EXPECT_EQ would print both texts, which run to megabytes.
        EXPECT_EQ(area.AreaText().size(), expected.size());
        EXPECT_TRUE(area.AreaText() == expected);
    }

    // The same text over several blocks leaves the area alone; one byte changed in the
    // last block replaces it.
    std::string text;
    for (int i = 0; text.size() < 3 * block; ++i)
        text += "Posten " + std::to_string(i) + " 1,5\r\n";
    PutFile(path, text);
    LoadTextFile(area, path);
    // The caret serves as the marker here: a load that leaves the area alone keeps it at 7, 2, and
    // a replacement puts it at 0, 0. The text alone could not tell the two apart.
    area.setCursorPosition(7, 2);
    LoadTextFile(area, path);
    EXPECT_EQ(CaretOf(area), (Caret{7, 2}));
    // The text ends in "1,5\r\n", so the third byte from the end is the 5 and the last line now
    // reads 1,9. The length stays the same, so a comparison by size or by the first blocks would
    // miss the change.
    text[text.size() - 3] = '9';
    PutFile(path, text);
    LoadTextFile(area, path);
    EXPECT_EQ(CaretOf(area), (Caret{0, 0}));
    EXPECT_TRUE(area.AreaText() == text);
    // A content that is a beginning of the file's text is replaced by the whole text.
    area.ReplaceContent(text.substr(0, block + 5));
    LoadTextFile(area, path);
    EXPECT_TRUE(area.AreaText() == text);
}

TEST(LoadTextFile, ALongLineReadsAsItsFirst4096Bytes)
{
    TempDir dir;
    const std::string path = dir / "long.txt";
    const std::string line = std::string(4096, 'a') + " 99";
    PutFile(path, line + "\n1\n");
    TextArea area;
    LoadTextFile(area, path);
    EXPECT_EQ(area.AreaText(), line + "\r\n1\r\n");
    // An assertion that stops the test, so LineAt(1) is not asked for a line that does not exist.
    ASSERT_EQ(area.LineCount(), 2);
    EXPECT_EQ(area.LineAt(0), std::string(4096, 'a'));
    EXPECT_EQ(area.LineAt(1), "1");
}

TEST(LoadTextFile, TheSameTextLeavesContentCaretAndScrollPositionAlone)
{
    TempDir dir;
    std::string crlf, lf;
    for (int i = 0; i < 400; ++i) {
        const std::string line = "Posten " + std::to_string(i) + std::string(i % 50, '-') + " 1,5";
        crlf += line + "\r\n";
        lf += line + "\n";
    }
    PutFile(dir / "crlf.txt", crlf);
    PutFile(dir / "lf.txt", lf); // normalises to the same text

    TextArea area;
    // A small window, so that 400 lines do not fit and there is a scroll position to lose.
    area.resize(200, 150);
    area.show();
    LoadTextFile(area, dir / "crlf.txt");
    // The caret comes before the scroll settings, because placing it can itself scroll the view.
    area.setCursorPosition(250, 7);
    area.SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 230UL);
    area.SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 40UL);
    // The positions are read back and asserted before the reload. Had Scintilla limited one of
    // them to 0, the checks below would hold even for a load that resets the view.
    const Caret caret = CaretOf(area);
    const long first = area.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long xOffset = area.SendScintilla(QsciScintillaBase::SCI_GETXOFFSET);
    ASSERT_EQ(caret, (Caret{250, 7}));
    ASSERT_EQ(first, 230);
    ASSERT_EQ(xOffset, 40);

    for (const char* name : {"crlf.txt", "lf.txt"}) {
        SCOPED_TRACE(name);
        LoadTextFile(area, dir / name);
        EXPECT_EQ(area.AreaText(), crlf);
        EXPECT_EQ(CaretOf(area), caret);
        EXPECT_EQ(area.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), first);
        EXPECT_EQ(area.SendScintilla(QsciScintillaBase::SCI_GETXOFFSET), xOffset);
        EXPECT_TRUE(area.updatesEnabled());
    }

    // A different text replaces the content and starts at the top.
    PutFile(dir / "other.txt", crlf + "mehr\r\n");
    // The old text is a beginning of the new one, so the area has to be replaced although its 400
    // lines all match; the extra line makes 401.
    LoadTextFile(area, dir / "other.txt");
    EXPECT_EQ(area.LineCount(), 401);
    EXPECT_EQ(CaretOf(area), (Caret{0, 0}));
    EXPECT_EQ(area.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), 0);
    EXPECT_TRUE(area.updatesEnabled());
}

TEST(LoadTextFile, FailuresNameThePathAndLeaveTheAreaAlone)
{
    TempDir dir;
    const std::string fifo = dir / "fifo";
    // A plain blocking open of a FIFO for reading waits until a writer appears, and this one has
    // none. A loader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = dir / "locked.txt";
    PutFile(locked, "5\r\n");
    LockingProcess writer(locked, LockKind::OfdWrite);
    // Without the lock the file would load normally and its case would prove nothing. Both lock
    // holders stay in scope until the loop below is done.
    ASSERT_TRUE(writer.Locked());
    const std::string flocked = dir / "flock.txt";
    PutFile(flocked, "6\r\n");
    LockingProcess flockWriter(flocked, LockKind::FlockExclusive);
    ASSERT_TRUE(flockWriter.Locked());

    // Every cause gives the same message with the path in it, so the label in the trace is what
    // tells a failing case from the others.
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing file (a name typed into the open dialog)", dir / "fehlt.txt"},
        {"missing folder", dir / "kein/ordner.txt"},
        {"directory", dir.Path()},
        {"FIFO", fifo},
        {"device", "/dev/zero"},
        {"open for writing in another program", locked},
        {"held with flock(LOCK_EX) by another program", flocked},
    };
    TextArea area;
    area.ReplaceContent("bleibt 1\r\nbleibt 2\r\n");
    // Away from 0, 0, where a replaced content would put the caret, so a load that replaces the
    // text and then fails is noticed.
    area.setCursorPosition(1, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageOf([&] { LoadTextFile(area, c.path); }), "Datei " + c.path + " kann nicht geöffnet werden");
        EXPECT_EQ(area.AreaText(), "bleibt 1\r\nbleibt 2\r\n");
        EXPECT_EQ(CaretOf(area), (Caret{1, 3}));
        EXPECT_TRUE(area.updatesEnabled());
    }
}

TEST(LoadTextFile, NoPermissionToReadFails)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not apply";
    TempDir dir;
    const std::string path = dir / "geheim.txt";
    PutFile(path, "1\r\n");
    // Mode 0 takes the read permission from the owner as well. The file can still be deleted,
    // since that depends on the permissions of its folder.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    TextArea area;
    area.ReplaceContent("bleibt\r\n");
    EXPECT_EQ(MessageOf([&] { LoadTextFile(area, path); }), "Datei " + path + " kann nicht geöffnet werden");
    EXPECT_EQ(area.AreaText(), "bleibt\r\n");
}

TEST(LoadTextFile, RunningOutOfMemoryGivesTheCapacityMessageAndKeepsTheArea)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    TempDir dir;
    const std::string path = dir / "gross.txt";
    std::string text;
    for (int i = 0; i < 2000000; ++i)
        text += "Posten 12,5 EUR\n"; // 32 MB of text
    PutFile(path, text);
    // clear() alone keeps the capacity; shrink_to_fit asks for the 32 MB to be released before the
    // limit below measures the address space in use.
    text.clear();
    text.shrink_to_fit();
    TextArea area;
    area.ReplaceContent("bleibt\r\n");
    area.setCursorPosition(0, 2);
    std::string message;
    {
        // 8 MiB of headroom against 32,000,000 bytes in the file, or 34,000,000 once each LF has
        // become CR LF. The limit ends with this block, so the checks after it can allocate again;
        // message is declared outside to outlive it.
        AddressSpaceLimit limit(8 << 20);
        ASSERT_TRUE(limit.Ok());
        message = MessageOf([&] { LoadTextFile(area, path); });
    }
    EXPECT_EQ(message, "Text überschreitet Memo-Kapazität");
    EXPECT_EQ(area.AreaText(), "bleibt\r\n");
    EXPECT_EQ(CaretOf(area), (Caret{0, 2}));
    EXPECT_TRUE(area.updatesEnabled());
#endif
}

// A large file whose text ends early (a sparse file of zeros behind "1\n2\n") loads as
// that text under a memory limit far below the file's size: its zeros are never read.
TEST(LoadTextFile, AHugeSparseFileLoadsAsItsTextWithoutABufferOfItsSize)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    TempDir dir;
    const std::string path = dir / "sparse.txt";
    PutFile(path, "1\n2\n");
    // Extends the file with zeros. The cast comes before the shift because 19 << 30 does not fit
    // in a 32-bit int; the result is 2,040,109,465 bytes.
    fs::resize_file(path, (std::uintmax_t{19} << 30) / 10); // 1.9 GiB, no disk space
    TextArea area;
    area.ReplaceContent("1\r\n2\r\n"); // the same lines: a text cut at a NUL still replaces
    area.setCursorPosition(1, 1);
    std::string message;
    {
        // About a thirtieth of the file's size, so a buffer for the whole file cannot be
        // allocated.
        AddressSpaceLimit limit(64 << 20);
        ASSERT_TRUE(limit.Ok());
        message = MessageOf([&] { LoadTextFile(area, path); });
    }
    EXPECT_EQ(message, "<no error>");
    EXPECT_EQ(area.AreaText(), "1\r\n2\r\n");
    EXPECT_EQ(AllLines(area), (std::vector<std::string>{"1", "2"}));
    // The content reads the same before and after, so the caret's move from 1, 1 to 0, 0 is what
    // shows the replacement.
    EXPECT_EQ(CaretOf(area), (Caret{0, 0}));
#endif
}

// The area under a memory limit, one child process per limit, because the step that
// runs out of memory moves with the limit (reading, line breaks, Scintilla's text, its
// line index, the view): a refused text leaves content, Scintilla's own line count,
// caret and view as they were, and the area goes on taking keys and saving.
TEST(LoadTextFile, ARefusedTextLeavesTheAreaAsItWasAtEveryLimit)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    TempDir dir;
    const std::string path = dir / "gross.txt";
    // Short lines: Scintilla's line index takes more memory than the text.
    constexpr int kLines = 3000000;
    {
        // Sixteen lines take 19 bytes, so the file has 3,562,500 bytes, and 6,562,500 with CR LF.
        // The string is gone at the end of this block, before a limit is set.
        std::string text;
        for (int i = 0; i < kLines; ++i)
            text += i % 16 == 0 ? "1,5\n" : "\n";
        PutFile(path, text);
    }
    std::string before;
    // DifferenceFromBefore has these 60 lines and the caret at 40, 3 written into it. Change them
    // here and there together, or it reports differences that are none.
    for (int i = 0; i < 60; ++i)
        before += "bleibt " + std::to_string(i) + "\r\n";
    int refused = 0, loaded = 0;
    // Thirteen limits: 2, 6, 10 and so on up to 50 MiB.
    for (int headroomMb = 2; headroomMb <= 50; headroomMb += 4) {
        SCOPED_TRACE(std::to_string(headroomMb) + " MiB");
        // The lambda returns "refused" or "loaded" when everything held, and otherwise a text
        // saying what did not. Such a text counts towards neither total below.
        const std::string outcome = InFreshProcess({"refused", "loaded"}, [&]() -> std::string {
            // This process made its own folder and file up to here: it goes with it.
            struct Remove {
                // Declared first in the lambda and so destroyed last, after the area and after the
                // saved file has been compared. The error_code form of remove_all reports a failed
                // removal without throwing, which matters in a destructor.
                const TempDir& dir;
                ~Remove()
                {
                    std::error_code ec;
                    fs::remove_all(dir.Path(), ec);
                }
            } remove{dir};
            TextArea area;
            area.resize(300, 200);
            area.show();
            area.ReplaceContent(before);
            area.setCursorPosition(40, 3);
            area.SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 30UL);
            // Handles the pending show and resize events now, so they cannot move the view after
            // its first line has been recorded, nor use up memory under the limit.
            QApplication::processEvents();
            const long first = area.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
            std::string message;
            {
                // Covers the load and nothing else: the checks that follow type, append and save,
                // and need memory themselves.
                AddressSpaceLimit limit(static_cast<long long>(headroomMb) << 20);
                if (!limit.Ok())
                    return "no limit";
                message = MessageOf([&] { LoadTextFile(area, path); });
            }
            std::string out;
            if (message == "<no error>") {
                if (area.LineCount() != kLines)
                    out += "loaded, but lines missing\n";
                // One more than kLines, because the text ends in a break and Scintilla counts the
                // empty line behind it.
                if (area.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) != kLines + 1)
                    out += "loaded, but Scintilla counts other lines\n";
                return out.empty() ? "loaded" : out;
            }
            if (message != "Text überschreitet Memo-Kapazität")
                return "message: " + message;
            // This also edits the area: afterwards it holds "9 " in front of the old content and a
            // line "x" at the end.
            out = DifferenceFromBefore(area, before, first);
            // ... and saves what it shows.
            SaveTextFile(area, dir / ("saved-" + std::to_string(headroomMb) + ".txt"));
            // Compared with the area as it is now and not with before, since the check above has
            // typed and appended.
            if (GetFile(dir / ("saved-" + std::to_string(headroomMb) + ".txt")) != area.AreaText())
                out += "saving failed\n";
            return out.empty() ? "refused" : out;
        });
        refused += outcome == "refused";
        loaded += outcome == "loaded";
    }
    // The limits span both outcomes, so both paths were taken.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
#endif
}

// Memo2 as the adding run leaves it: ClearLines, then one AppendLine per result line.
void FillLikeARun(TextArea& area, const std::vector<std::string>& lines)
{
    // Empties the area first, so the result is the given lines alone, whatever it held.
    area.ClearLines();
    for (const auto& line : lines)
        area.AppendLine(line);
}

TEST(SaveTextFile, WritesTheContentByteForByte)
{
    // An appended line is stored with its CR LF, so the last line ends in a break too: {"Summe:
    // 0"} gives 8 characters and 2 break bytes, 10 in all. The case with bytes above 7F would grow
    // if saving converted them to UTF-8.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        std::string bytes;
    } cases[] = {
        {"two source lines, 1 and no number",
         {"1", "0", "Summe: 1"},
         "\x31\x0D\x0A\x30\x0D\x0A\x53\x75\x6D\x6D\x65\x3A\x20\x31\x0D\x0A"},
        {"empty source: the sum line alone", {"Summe: 0"}, "\x53\x75\x6D\x6D\x65\x3A\x20\x30\x0D\x0A"},
        {"bytes of the code page unchanged", {"-1,5 \xE4\x80", "Summe: -1,5"}, "-1,5 \xE4\x80\r\nSumme: -1,5\r\n"},
    };
    TempDir dir;
    const std::string path = dir / "zahlen.txt";
    // The cases share this path, so each save meets an older file. The second case writes 10 bytes
    // over the 16 of the first; anything left of the old content would show in the comparison.
    PutFile(path, std::string(5000, 'L')); // a longer file that is replaced
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextArea memo2;
        FillLikeARun(memo2, c.lines);
        SaveTextFile(memo2, path);
        EXPECT_EQ(Hex(GetFile(path)), Hex(c.bytes));
    }
    // An area without text still makes a file, of length 0, and the last case's content must be
    // gone from it.
    TextArea empty;
    SaveTextFile(empty, path);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(SaveTextFile, ASavedListLoadsBackAsTheSameLines)
{
    TempDir dir;
    // Holds an empty line in the middle, which must come back as a line of its own and not be
    // dropped.
    const std::vector<std::string> lines = {"12,5", "0", "", "1.234,75", "Summe: 1.247,25"};
    TextArea memo2, memo1;
    FillLikeARun(memo2, lines);
    SaveTextFile(memo2, dir / "liste.txt");
    LoadTextFile(memo1, dir / "liste.txt");
    EXPECT_EQ(AllLines(memo1), lines);
    EXPECT_EQ(memo1.AreaText(), memo2.AreaText());
}

TEST(SaveTextFile, FailuresNameThePathAndWriteNothing)
{
    TempDir dir;
    const std::string busy = dir / "offen.txt";
    PutFile(busy, "alt");
    LockingProcess other(busy, LockKind::OfdWrite);
    ASSERT_TRUE(other.Locked());
    const std::string shared = dir / "gelesen.txt";
    PutFile(shared, "alt");
    // Saving is refused even by a shared lock, whereas the flock case of the loading test uses an
    // exclusive one.
    LockingProcess reader(shared, LockKind::FlockShared);
    ASSERT_TRUE(reader.Locked());
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing folder", dir / "kein/ordner.txt"},
        {"directory", dir.Path()},
        {"open in another program", busy},
        {"held with flock(LOCK_SH) by another program", shared},
    };
    TextArea memo2;
    FillLikeARun(memo2, {"Summe: 0"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageOf([&] { SaveTextFile(memo2, c.path); }), "Datei " + c.path + " kann nicht erstellt werden");
    }
    EXPECT_FALSE(fs::exists(dir / "kein"));
    // Still "alt", so the refusal came before the file was emptied. A save that truncated on
    // opening and looked for the lock afterwards would fail here.
    EXPECT_EQ(GetFile(busy), "alt");
    EXPECT_EQ(GetFile(shared), "alt");
    EXPECT_EQ(memo2.AreaText(), "Summe: 0\r\n");
}

TEST(SaveTextFile, AReadOnlyTargetFails)
{
    TempDir dir;
    const std::string path = dir / "schreibgeschuetzt.txt";
    PutFile(path, "alt");
    // Must stay in scope until the save has been tried. Ok() is asked because root can write to a
    // file whatever its permission bits say, so the protection may not be possible.
    ReadOnly readOnly(path);
    if (!readOnly.Ok())
        GTEST_SKIP() << "cannot make a file read-only here (root without the immutable flag)";
    TextArea memo2;
    FillLikeARun(memo2, {"Summe: 0"});
    EXPECT_EQ(MessageOf([&] { SaveTextFile(memo2, path); }), "Datei " + path + " kann nicht erstellt werden");
    // The message alone would not show that the old content survived the failed save.
    EXPECT_EQ(GetFile(path), "alt");
}

} // namespace
