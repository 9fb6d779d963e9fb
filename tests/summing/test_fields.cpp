// SPDX-License-Identifier: GPL-3.0-or-later
// Fields of table lines: the split, the field list, delimiter and title detection, and
// lines read by their fields, alone and in the adding run.

#include "summing/Fields.h"
#include "summing/FieldsWide.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"
#include "summing/SumRun.h"
#include "summing/WideScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tallora;

namespace {

// Follows a table line from its bytes to a sum: SplitFields cuts it into spans, FieldText turns a
// span into unquoted text, ParseFieldList and ResolveFields turn the user's list into zero-based
// fields, and FieldReader reads those into one value and a status. SumRun then applies a reader to
// whole texts. The single steps are checked against tables of expected results. The run is checked
// against a listing built here line by line with the same reader, and must match it byte for byte
// for each thread count tried, with and without records.
std::vector<std::string> Texts(std::string_view line, char delimiter)
{
    std::vector<FieldSpan> spans;
    SplitFields(line, delimiter, spans);
    std::vector<std::string> texts;
    // One buffer serves all fields. A text with doubled quotes is not contiguous in the line and
    // has to be assembled elsewhere, so each one is copied into its own string before the next
    // call can overwrite the buffer.
    std::string buffer;
    for (const FieldSpan& s : spans)
        texts.emplace_back(FieldText(line, s, buffer));
    return texts;
}

using Fields = std::vector<std::string>;

TEST(SplitFields, CasesOfQuotesDelimitersAndEmptyFields)
{
    struct Case {
        std::string_view line;
        char delimiter;
        Fields fields;
    };
    // The number of fields is the number of delimiters outside quotes plus one: an empty line has
    // one empty field and ";;" has three. A quote opens a quoted field only as the field's very
    // first byte.
    const Case cases[] = {
        {"", ';', {""}},
        {"a", ';', {"a"}},
        {"a;b;c", ';', {"a", "b", "c"}},
        {";;", ';', {"", "", ""}},
        {"a;", ';', {"a", ""}},
        {"\"a;b\";c", ';', {"a;b", "c"}},                      // delimiter in quotes
        {"\"x \"\"y\"\" z\";2", ';', {"x \"y\" z", "2"}},      // doubled quotes
        {"\"\";\"\"", ';', {"", ""}},                          // empty quoted fields
        {"\"-12,50\",\"\",\"\"", ',', {"-12,50", "", ""}},     // the comma export
        {"\"unclosed;still;one", ';', {"unclosed;still;one"}}, // unclosed quote runs to the end
        {"\"a\"b;c", ';', {"ab", "c"}},                        // bytes after the closing quote stay
        {"a\"b;c", ';', {"a\"b", "c"}},                        // a quote inside an unquoted field is a byte
        {"1\t2\t\t4", '\t', {"1", "2", "", "4"}},
        {"a\rb;c", ';', {"a\rb", "c"}},            // a lone CR within a line is a byte
        {" \"a;b\";c", ';', {" \"a", "b\"", "c"}}, // a quote after a blank does not open
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(c.line, c.delimiter), c.fields) << c.line;
}

TEST(SplitFields, StopsAfterTheFieldsAskedForAndMapsOffsets)
{
    std::vector<FieldSpan> spans;
    SplitFields("a;b;c;d", ';', spans, 2);
    ASSERT_EQ(spans.size(), 2u);
    // A span holds start and end offsets, the end exclusive: "b" is the single byte at offset 2.
    EXPECT_EQ(spans[1], (FieldSpan{2, 3}));
    const std::string_view line = "x;\"a\"\"b 12,5\";y";
    // The vector is used again without clearing. SplitFields replaces its contents, or spans[1]
    // would still describe the earlier line.
    SplitFields(line, ';', spans);
    std::string buffer;
    const std::string_view text = FieldText(line, spans[1], buffer);
    ASSERT_EQ(text, "a\"b 12,5");
    // "12,5" starts at offset 4 of the text; in the line after x;"a""b
    EXPECT_EQ(line.substr(FieldTextOffsetInLine(line, spans[1], 4), 4), "12,5");
}

TEST(ParseFieldList, ItemsRangesTitlesAndSubtraction)
{
    // Items keep the order of the list. A single number becomes a range of one, and a title has 0
    // for both ends. The minus stands before the quotes, and the quotes keep the comma in "Soll,
    // EUR" from ending the item.
    const FieldList list = ParseFieldList("5, 2-4,Betrag,-Soll,\"Soll, EUR\",-\"Betrag (€)\",-3");
    const std::vector<FieldItem> expected = {
        {5, 5, "", false},          {2, 4, "", false},          {0, 0, "Betrag", false}, {0, 0, "Soll", true},
        {0, 0, "Soll, EUR", false}, {0, 0, "Betrag (€)", true}, {3, 3, "", true},
    };
    EXPECT_EQ(list.items, expected);
    EXPECT_TRUE(list.HasTitles());
    EXPECT_FALSE(ParseFieldList("1-3").HasTitles());
}

TEST(ParseFieldList, BadListsAreErrorsWithAGermanLine)
{
    // The order of the checks shows in the messages: "2-0" is reported for its field 0 and not as
    // a reversed range, and a lone "-" counts as an empty entry, since nothing follows the sign.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "--field: ein Feld 0 gibt es nicht, die Felder zählen ab 1"},
        {"2-0", "--field: ein Feld 0 gibt es nicht, die Felder zählen ab 1"},
        {"4-2", "--field: der Bereich 4-2 ist verkehrt herum, gemeint ist wohl 2-4"},
        {"", "--field: die Feldliste hat einen leeren Eintrag"},
        {"3,,4", "--field: die Feldliste hat einen leeren Eintrag"},
        {"-", "--field: die Feldliste hat einen leeren Eintrag"},
        {"3-", "--field: \"3-\" ist weder Feldnummer noch Bereich (von-bis) noch Titel"},
        {"2x", "--field: \"2x\" ist weder Feldnummer noch Bereich (von-bis) noch Titel"},
        {"1-2-3", "--field: \"1-2-3\" ist weder Feldnummer noch Bereich (von-bis) noch Titel"},
        {"\"Betrag", "--field: ein Anführungszeichen ist nicht geschlossen"},
        {"99999999999", "--field: Feldnummer 99999999999 ist zu groß"},
    };
    for (const auto& [text, message] : cases) {
        try {
            ParseFieldList(text);
            // Reached only when the parser did not throw.
            ADD_FAILURE() << "no error for " << text;
        } catch (const FieldListError& e) {
            EXPECT_STREQ(e.what(), message) << text;
            EXPECT_EQ(std::string_view(e.what()).find('\n'), std::string_view::npos);
        }
    }
}

TEST(DetectDelimiter, TheMostConsistentSplitAndTheCommaLast)
{
    const NumberFormat comma{};
    const NumberFormat point{DecimalMark::Point, '.'};
    struct Case {
        std::vector<std::string_view> lines;
        NumberFormat format;
        std::optional<char> delimiter;
    };
    // A delimiter is judged by how many lines it splits alike. In the fourth case the semicolon
    // splits two of three lines and the bar all three, so the bar wins. A comma inside quotes does
    // not split, so the quoted export has three fields per line even where the comma is the
    // decimal mark. In "Brot 2,50 EUR" the same mark is part of the number and must not make a
    // table.
    const Case cases[] = {
        {{"Buchungstag;Betrag", "01.02.2024;-12,50", "", "02.02.2024;100,00"}, comma, ';'},
        {{"a\tb\tc", "1\t2\t3"}, comma, '\t'},
        {{"| Ware | Preis |", "| Brot | 2,50 |"}, comma, '|'},
        {{"a;b|c|d", "1;2|3|4", "5|6|7"}, comma, '|'}, // more lines split by |
        {{"a;b|c", "1;2|3"}, comma, ';'},              // a tie: the earlier candidate
        {{"\"Datum\",\"Betrag\",\"x\"", "\"01.02.2024\",\"-12,50\",\"\""}, comma, ','},
        {{"Date,Amount", "2024-01-02,-12.50", "2024-01-03,9.90"}, point, ','},
        {{"Brot 2,50 EUR", "Milch 1,20 EUR"}, comma, std::nullopt}, // the decimal comma
        {{"Brot 2,50", "Milch 1,20", "Summe 3,70"}, comma, std::nullopt},
        {{"nur Text", "und noch eine Zeile"}, comma, std::nullopt},
        {{}, comma, std::nullopt},
        {{"a;b", "x", "y", "z"}, comma, std::nullopt}, // one line of four is no table
    };
    for (const Case& c : cases) {
        // One case has no lines at all, so the failure text must not look at the first one.
        EXPECT_EQ(DetectDelimiter(c.lines, c.format), c.delimiter) << (c.lines.empty() ? "" : c.lines[0]);
    }
}

TEST(FindTitleLine, FirstLineHoldingEveryTitleWithoutCaseQuotesOrBlanks)
{
    const std::vector<std::string_view> lines = {
        "Kontoauszug;Girokonto", "IBAN;DE00 1234", ";", "Buchungstag;Valuta;Text; \"BETRAG\" ;Saldo",
        "01.02.;x;y;1,00;2,00",
    };
    // The result is a zero-based index into the lines. The title there is written with blanks,
    // quotes and capitals, and still matches.
    EXPECT_EQ(FindTitleLine(lines, ';', ParseFieldList("Betrag")), 3u);
    EXPECT_EQ(FindTitleLine(lines, ';', ParseFieldList("saldo,-betrag")), 3u);
    EXPECT_EQ(FindTitleLine(lines, ';', ParseFieldList("Betrag,IBAN")), std::nullopt); // not in one line
    EXPECT_EQ(FindTitleLine(lines, ';', ParseFieldList("4")), std::nullopt);           // no titles asked for
    // User numbers start at 1 and resolved fields at 0, so the range 2-3 becomes 1 and 2. Saldo is
    // the fifth column and becomes 4. The order of the list is kept and the minus stays with its
    // field.
    EXPECT_EQ(ResolveFields(ParseFieldList("Saldo,-betrag,2-3"), lines[3], ';'),
              (std::vector<ChosenField>{{4, false}, {3, true}, {1, false}, {2, false}}));
    try {
        ResolveFields(ParseFieldList("Umsatz"), lines[3], ';');
        ADD_FAILURE();
    } catch (const FieldListError& e) {
        EXPECT_STREQ(e.what(), "--field: keine Spalte mit dem Titel \"Umsatz\"");
    }
}

struct Read {
    LineStatus status;
    std::string result; // the result line
};

Read ReadLine(const FieldReader& reader, std::string_view line)
{
    // A new scratch for every line makes sure that no result depends on the line read before.
    FieldScratch scratch;
    double value = 0;
    const LineStatus status = reader.Read(line, value, scratch);
    // Any status but Ok gives the line "0", the same text that the run writes for such a line; the
    // comparison with SumRun below depends on this.
    return {status, status == LineStatus::Ok ? FormatNumber(value, ',') : "0"};
}

TEST(FieldReader, SumsChosenFieldsInOrderSubtractingTheMinusOnes)
{
    const NumberFormat f{};
    // Indexes are zero-based: the fourth column is added and the third subtracted.
    const FieldReader haben(f, ';', {{3, false}, {2, true}}); // Haben,-Soll
    const std::string overflowing = "x;y;1e;9" + std::string(400, '9');
    struct Case {
        std::string_view line;
        LineStatus status;
        std::string_view result;
    };
    // An empty chosen field counts as nothing as long as another one has a number: empty minus
    // 800,00 gives -800. With both empty the status is NoNumber. A line that ends before a chosen
    // field is FieldMissing even if the other field is readable, and one invalid field spoils the
    // line although the other reads 1.
    const Case cases[] = {
        {"01.02.;Miete;800,00;", LineStatus::Ok, "-800"},
        {"01.02.;Gehalt;;2.500,10", LineStatus::Ok, "2500,1"},
        {"01.02.;Beides;\"1,10\";\"3,30\"", LineStatus::Ok, "2,2"},
        {"01.02.;leer;;", LineStatus::NoNumber, "0"},
        {"01.02.;kurz;5,00", LineStatus::FieldMissing, "0"},
        {"01.02.;ungueltig;1,5,7;1", LineStatus::Invalid, "0"},
        {overflowing, LineStatus::Overflow, "0"},
        {"x;y;-1,5;", LineStatus::Ok, "1,5"}, // minus a negative
    };
    for (const Case& c : cases) {
        const Read r = ReadLine(haben, c.line);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.result, c.result) << c.line;
    }
    // The fields' sum overflows as the total does.
    const std::string big = "1" + std::string(308, '0');
    const FieldReader both(f, ';', {{0, false}, {1, false}});
    EXPECT_EQ(ReadLine(both, "9" + big.substr(1) + ";9" + big.substr(1)).status, LineStatus::Overflow);
    // The header reader answers Header even though this line holds a readable number.
    EXPECT_EQ(ReadLine(FieldReader::ForHeader(f), "Betrag;1,00").status, LineStatus::Header);
}

// One chosen field gives exactly what its text gives as a whole line, and a quoted
// field reads as its unquoted text.
TEST(FieldReader, OneFieldReadsItsTextByTheLineRule)
{
    const std::string_view texts[] = {
        "-34.413,44 EUR", "342,-", "1,5,7", "2003-2004", "5-",           ",",     "-,", "-0",
        "1.2.3",          "ohne",  "",      "+7",        "0,0000000001", "12,50-"};
    for (const DecimalMark mark : {DecimalMark::Comma, DecimalMark::Point}) {
        const NumberFormat f{mark, '.'};
        // None of the texts contains a bar, so the delimiter cannot cut them, while commas and
        // points stay free for the numbers.
        const FieldReader second(f, '|', {{1, false}});
        for (const std::string_view text : texts) {
            double whole = 0;
            const std::string number = ExtractNumberText(text, f);
            // The extracted text uses the separator named in the format, which is '.' for both
            // decimal marks, so the parser is given '.' each time.
            const bool ok = !number.empty() && TryParseNumberText(number, '.', whole) == NumberStatus::Ok;
            // The field is tried unquoted with another one after it, and quoted at the end of the
            // line, so both ways in which a field can end are covered.
            for (const std::string& line : {"a|" + std::string(text) + "|z", "a|\"" + std::string(text) + "\""}) {
                const Read r = ReadLine(second, line);
                EXPECT_EQ(r.result, ok ? FormatNumber(whole, ',') : "0") << line;
                EXPECT_EQ(r.status == LineStatus::Ok, ok) << line;
            }
        }
    }
}

TEST(FieldReader, FieldsComeFromTheBytesTheLineRuleReads)
{
    const FieldReader second(NumberFormat{}, ';', {{1, false}});
    // The delimiter of the second field stands past the reading limit: no second field.
    const std::string line = std::string(kMaxLineBytes, 'x') + ";5";
    // The semicolon is the first byte after the limit, so the reader sees a line of one field.
    EXPECT_EQ(ReadLine(second, line).status, LineStatus::FieldMissing);
    // 2 + (kMaxLineBytes - 3) + 1 bytes put the 7 exactly at the limit and the 8 one past it. The
    // result has to be 7 and not 78.
    const std::string cut = "a;" + std::string(kMaxLineBytes - 3, 'x') + "7" + "8";
    EXPECT_EQ(ReadLine(second, cut).result, "7");
}

// The quick way (Read without a record) against the general way (ReadGeneral): the
// same status, the same value to the bit and the same number text, on the boundary
// cases of the split, each at offsets that put its bytes on both sides of the
// 16-byte blocks and of the 64 bytes that the quick split looks at first.
TEST(FieldReader, QuickWayGivesTheGeneralWaysReading)
{
    const std::string_view rows[] = {
        "1,5;\"2,5\";3,5",
        "\"1,5\";\"2,5\";\"3,5\"",
        "\"a;1\";\"b;2\";\"c;3\"",               // the delimiter inside quotes
        "\"x \"\"1\"\" y\";\"2\"\"\";\"\"\"3\"", // doubled quotes, at a field's start and end
        "\"\"\"\";\"\";\"\"\"\"\"\"",            // quotes only
        "\"4\"5;\"6\"x;7",                       // bytes after a closing quote
        "8\"9;1\"0;\"2",                         // a quote not at a field's start
        "\"unclosed;4,5;6",                      // an unclosed quote runs to the end
        "1;2",                                   // a missing third field
        ";;",                                    // empty fields
        "1;;",                                   // an empty last field
        "9;8;",                                  // the line ends with the delimiter
        "\"",                                    // a lone quote
        "\"1\";\"",                              // a lone quote as the last field
        "a\r;b\r;c\r12",                         // a CR within a line is a byte
        "-1,5;-2,5;+3,5-",
        "1.234.567,89;12345678901234567890;1,2,3",
        "ohne;Zahl;hier",
        ",;-,;,5",
        "-0;-0,00;+0",  // zeros: the sign bit of each, subtracted or not
        "1,,5;5,,;,5,", // two marks in a field
    };
    const std::vector<std::vector<ChosenField>> lists = {
        {{0, false}},
        {{1, false}},
        {{2, false}},
        {{2, true}},
        {{3, false}},
        {{2, false}, {0, true}},             // Haben,-Soll
        {{1, false}, {1, false}, {0, true}}, // a field twice
        {{0, false}, {1, false}, {2, false}},
    };
    // Offsets of the rows in the line: a first field of pad bytes in front.
    std::vector<std::string> lines;
    for (const std::string_view row : rows)
        for (const std::size_t pad : {0, 1, 13, 14, 15, 16, 17, 30, 47, 48, 58, 61, 62, 63, 64, 65, 80, 200}) {
            lines.push_back(std::string(row));
            if (pad > 0)
                lines.push_back(std::string(pad - 1, 'p') + ";" + std::string(row));
            lines.push_back(std::string(row) + ";" + std::string(pad, 'q'));
            lines.push_back("\"" + std::string(pad, 'r') + "\";" + std::string(row));
        }
    // The reading limit: a field that ends at it, one that goes past it, fields behind it.
    for (const std::size_t before : {kMaxLineBytes - 6, kMaxLineBytes - 5, kMaxLineBytes - 1, kMaxLineBytes}) {
        lines.push_back(std::string(before, 'x') + ";12,5;7");
        lines.push_back("1;" + std::string(before - 2, 'x') + "\";\"3,5\"");
        lines.push_back("1;\"" + std::string(before - 3, 'x') + "\";4");
    }
    for (const DecimalMark mark : {DecimalMark::Comma, DecimalMark::Point})
        for (const char separator : {',', ' '}) // the fused scan serves the one, not the other
            for (const char delimiter : {';', ',', '"'})
                for (const auto& list : lists) {
                    const NumberFormat format{mark, separator};
                    const FieldReader reader(format, delimiter, list);
                    FieldScratch quick, general;
                    for (const std::string& line : lines) {
                        double a = 0, b = 0;
                        const LineStatus sa = reader.Read(line, a, quick);
                        const LineStatus sb = reader.ReadGeneral(line, b, general);
                        ASSERT_EQ(sa, sb) << line << " delimiter " << delimiter;
                        if (sa == LineStatus::Ok) {
                            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << line;
                        }
                        ASSERT_EQ(quick.numberText, general.numberText) << line;
                    }
                }
}

// The run reads by fields with the same bytes whatever the threads and job sizes, and
// without a reader it is the whole-line run.
TEST(FieldRun, SameBytesOnAnyThreadCountAndRecordsForFieldStatuses)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += std::to_string(i) + ";\"" + std::to_string(i % 97) + "," + std::to_string(i % 10) + "\"" +
            (i % 7 == 0 ? "" : ";9;Ref 123") + "\r\n";
    const FieldReader reader(NumberFormat{}, ';', {{1, false}, {2, true}});
    std::string expected;
    std::vector<LineRecord> expectedRecords;
    {
        // The reference comes from a single thread with the default job sizes; the variants below
        // have to reproduce it.
        SumRun run(NumberFormat{DecimalMark::Comma, ','}, "\n", 1);
        run.ReadFields(&reader);
        run.KeepRecords(&expectedRecords);
        run.AddLoadedText(text, expected);
        run.AppendTotal(expected);
    }
    // By hand: line by line.
    std::string byHand;
    double total = 0;
    std::size_t missing = 0;
    ForEachLoadedLine(text, [&](std::string_view line) {
        const Read r = ReadLine(reader, line);
        double v = 0;
        FieldScratch s;
        // The line is read a second time for its number, because the total has to add the doubles
        // themselves and not their printed texts. They are added in line order, as floating-point
        // sums depend on the order.
        if (reader.Read(line, v, s) == LineStatus::Ok) {
            ASSERT_TRUE(TryAddToSum(total, v));
        }
        missing += r.status == LineStatus::FieldMissing;
        byHand += r.result + "\n";
    });
    byHand += "Summe: " + FormatNumber(total, ',') + "\n";
    EXPECT_EQ(expected, byHand);
    // Makes sure that the generated text really contains lines with a missing field, so the
    // comparison covers them.
    EXPECT_GT(missing, 0u);
    for (const unsigned threads : {2u, 4u}) {
        for (const bool records : {false, true}) {
            std::string out;
            std::vector<LineRecord> got;
            SumRun run(NumberFormat{DecimalMark::Comma, ','}, "\n", threads);
            // Sizes far below that of the text split it into many jobs, so that results finished
            // out of order would show in the output.
            run.SetJobSizes(100, 500);
            run.ReadFields(&reader);
            if (records)
                run.KeepRecords(&got);
            // The cut falls just behind a line end, so neither call receives part of a line. The
            // second call has to continue the total of the first.
            const std::size_t cut = text.find("\r\n", 40000) + 2;
            run.AddLoadedText(std::string_view(text).substr(0, cut), out);
            run.AddLoadedText(std::string_view(text).substr(cut), out);
            run.AppendTotal(out);
            EXPECT_EQ(out, expected) << threads;
            if (records) {
                EXPECT_EQ(got, expectedRecords);
            }
        }
    }
    // Records: the status of each line and the span of its first number.
    ASSERT_EQ(expectedRecords.size(), 3000u);
    EXPECT_EQ(expectedRecords[0].status, LineStatus::FieldMissing);
    EXPECT_EQ(expectedRecords[1].status, LineStatus::Ok);
    // The span counts bytes of the raw line, quotes included: the number starts at offset 3 and is
    // 3 bytes long. The subtracted 9 comes later and is not the one recorded.
    EXPECT_EQ(std::string_view("1;\"1,1\";9;Ref 123").substr(expectedRecords[1].start, expectedRecords[1].length),
              "1,1");
}

// The run by one field, not subtracted, walks its lines with the wide scan where the
// CPU has it: the same bytes as line by line (the wide way switched off), on lines
// around the 64 bytes that the wide way reads at once, tidy or not (doubled quotes,
// bytes after a closing quote, an unclosed quote), with the field missing, empty, at
// the line's end, without a number, with more digits or marks than the fused scan
// takes, and echoes at their limits; on one thread and several, and with the field
// read subtracted or with another (the line-by-line way in both runs).
TEST(FieldRun, WideWayGivesTheLineByLineBytes)
{
    const std::string_view cells[] = {
        "12,5",
        "\"12,5\"",
        "-0",
        "\"-0,00\"",
        "",
        "\"\"",
        "x",
        "\"a;1\"",
        "\"7\"\"8\"",
        "\"4\"5",
        "9\"1",
        "\"unclosed",
        "1.234.567,89",
        "12345678901234567890",
        "1,2,3",
        ",5",
        "-,",
        "123456789012345",
        "0,0001234567890123",
        "+3,",
        "Ref 12 Betrag 4,50",
    };
    std::vector<std::string> lines;
    for (const std::string_view a : cells)
        for (const std::string_view b : {std::string_view("2"), std::string_view("\"x;y\"")})
            for (const std::size_t pad : {0, 1, 20, 40, 50, 55, 58, 59, 60, 61, 62, 63, 64, 70}) {
                lines.push_back(std::string(pad, 'p') + ";" + std::string(b) + ";" + std::string(a));
                lines.push_back(std::string(a) + ";" + std::string(b) + ";" + std::string(pad, 'q'));
                lines.push_back(std::string(b) + ";" + std::string(a) + std::string(pad, ' '));
                lines.push_back(std::string(a) + std::string(pad, 'r'));
            }
    lines.push_back(std::string(kMaxLineBytes + 10, 'x') + ";1");
    lines.push_back("1;\"" + std::string(kMaxLineBytes, 'x') + "\";2");
    for (const std::string_view eol : {"\r\n", "\n"}) {
        std::string text;
        for (const std::string& line : lines)
            text += line + std::string(eol);
        for (const std::string_view tail : {"", "\r\n\r\n", "5;6;7", "1;2;3\0;4;5"}) {
            const std::string all = text + std::string(tail);
            for (const NumberFormat format :
                 {NumberFormat{DecimalMark::Comma, ','}, NumberFormat{DecimalMark::Point, '.'},
                  NumberFormat{DecimalMark::Comma, ' '}})
                for (const char delimiter : {';', ','})
                    for (const std::vector<ChosenField>& list :
                         std::vector<std::vector<ChosenField>>{{{0, false}},
                                                               {{1, false}},
                                                               {{2, false}},
                                                               {{3, false}},
                                                               {{2, true}},
                                                               {{2, false}, {0, false}}}) {
                        const FieldReader reader(format, delimiter, list);
#if TALLORA_WIDE_SCAN_BUILT
                        // where the CPU has the wide scan, the one field goes the wide way
                        const bool served = list.size() == 1 && !list[0].subtract && format.separator != ' ';
                        EXPECT_EQ(scan::wide::FieldsTakeWideWay(&reader), scan::kWideScan && served);
#endif
                        std::string byLine;
                        for (const bool wide : {false, true}) {
                            const bool before = scan::UseWideScan(wide);
                            for (const unsigned threads : {1u, 3u}) {
                                std::string out;
                                SumRun run(format, "\n", threads);
                                run.SetJobSizes(64, 700);
                                run.ReadFields(&reader);
                                run.AddLoadedText(all, out);
                                run.AppendTotal(out);
                                if (byLine.empty())
                                    byLine = out;
                                EXPECT_EQ(out, byLine) << "wide " << wide << " threads " << threads << " delimiter "
                                                       << delimiter << " field " << list[0].index;
                            }
                            scan::UseWideScan(before);
                        }
                    }
        }
    }
}

// One chosen field, not subtracted, gives the listing its text gives as whole lines,
// and each value as FormatNumber writes it; subtracted, the negated values.
TEST(FieldRun, OneFieldListsAsItsTextAsWholeLines)
{
    // Many of these are not written the way FormatNumber writes their value, such as "0012,5000",
    // which has to be listed as 12,5. Others have 15, 16 or 19 digits, very small fractions, or no
    // readable number at all, so a listing that copied the bytes of the text unchanged would be
    // caught.
    static const char* const kTexts[] = {"-0,00",
                                         "0012,5000",
                                         "1.234,56",
                                         "+3",
                                         ",5",
                                         "12,",
                                         "1234567890123456789",
                                         "123456789012345",
                                         "0,0001",
                                         "0,00009",
                                         "999999999999999",
                                         "1000000000000000",
                                         "EUR -4,80",
                                         "Brot 2,50 EUR",
                                         "-12,50-",
                                         "abc",
                                         "1 234,5",
                                         "12,3,4",
                                         "-,5",
                                         "00000000000000000001,5"};
    std::string fields, lines;
    unsigned seed = 22;
    for (int i = 0; i < 4000; ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence repeats on every run. The
        // choices below use shifted bits, because the lowest bits of such a generator repeat after
        // very few steps.
        seed = seed * 1103515245u + 12345u;
        std::string t = kTexts[(seed >> 8) % std::size(kTexts)];
        // Every third text gets up to three digits appended, which moves the digit counts and can
        // turn a text without a number into one with it: "abc" becomes "abc7".
        if (i % 3 == 0)
            t += std::to_string((seed >> 4) % 1000);
        const bool quoted = (seed >> 12) % 2 == 0;
        // The quotes go into the table line alone. The plain text in lines stays the same, so
        // quoting must not change the listing.
        fields += std::to_string(i) + ";" + (quoted ? "\"" + t + "\"" : t) + ";Ref 7\r\n";
        lines += t + "\r\n";
    }
    const NumberFormat format{DecimalMark::Comma, ','};
    // A null reader asks for the plain whole-line run. The kept records are dropped, since only
    // their effect on the output matters here.
    auto listing = [&](const std::string& text, const FieldReader* reader, unsigned threads, bool records) {
        std::string out;
        std::vector<LineRecord> kept;
        SumRun run(format, "\n", threads);
        run.SetJobSizes(100, 500);
        run.ReadFields(reader);
        if (records)
            run.KeepRecords(&kept);
        run.AddLoadedText(text, out);
        run.AppendTotal(out);
        return out;
    };
    const std::string whole = listing(lines, nullptr, 1, false);
    const FieldReader one(format, ';', {{1, false}});
    const FieldReader minus(format, ';', {{1, true}});
    // By hand, the general way: each value formatted.
    std::string byHand, negated;
    // The subtracted values have a total of their own, summed from what the second reader returns
    // and not derived from the first total.
    double total = 0, negatedTotal = 0;
    ForEachLoadedLine(fields, [&](std::string_view line) {
        FieldScratch s;
        double v = 0;
        if (one.Read(line, v, s) == LineStatus::Ok) {
            byHand += FormatNumber(v, ',') + "\n";
            ASSERT_TRUE(TryAddToSum(total, v));
        } else {
            // An unreadable line is listed as 0 and leaves the total as it was.
            byHand += "0\n";
        }
        if (minus.Read(line, v, s) == LineStatus::Ok) {
            negated += FormatNumber(v, ',') + "\n";
            ASSERT_TRUE(TryAddToSum(negatedTotal, v));
        } else {
            negated += "0\n";
        }
    });
    byHand += "Summe: " + FormatNumber(total, ',') + "\n";
    negated += "Summe: " + FormatNumber(negatedTotal, ',') + "\n";
    // This ties the whole-line run to the listing made by hand, so comparing the field runs with
    // byHand also compares them with the whole lines.
    EXPECT_EQ(whole, byHand);
    for (const unsigned threads : {1u, 3u})
        for (const bool records : {false, true}) {
            EXPECT_EQ(listing(fields, &one, threads, records), byHand) << threads << records;
            EXPECT_EQ(listing(fields, &minus, threads, records), negated) << threads << records;
        }
}

} // namespace
