// SPDX-License-Identifier: GPL-3.0-or-later
// Hints on lines: each word where it belongs and not where it does not, and none on
// plain lists.

#include "summing/Fields.h"
#include "summing/Hints.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tallora;

namespace {

// The hint words of every line of text, as --explain finds them: the run's records,
// the values of the lines that gave one, and a reader made from the first lines.
std::vector<std::string> Hints(const std::string& text, DecimalMark mark = DecimalMark::Comma,
                               const FieldReader* fields = nullptr)
{
    const NumberFormat format{mark, ','};
    std::vector<LineRecord> records;
    std::string out;
    SumRun run(format, "\n", 1);
    run.KeepRecords(&records);
    run.ReadFields(fields);
    run.AddLoadedText(text, out);
    HintReader reader(format, ProbeLines(text), fields);
    std::vector<std::string> words;
    std::size_t i = 0;
    FieldScratch scratch;
    ForEachLoadedLine(text, [&](std::string_view line) {
        const LineRecord& record = records.at(i++);
        std::optional<double> value;
        double v = 0;
        if (record.status == LineStatus::Ok) {
            if (fields)
                fields->Read(line, v, scratch);
            else
                v = ParseNumberText(ExtractNumberText(line.substr(record.start, record.length), format), ',');
            value = v;
        }
        words.push_back(HintWords(reader.Next(line, record, value)));
    });
    return words;
}

struct Case {
    std::string text;               // the lines, LF-separated
    std::vector<std::string> words; // the hints of each line
    DecimalMark mark = DecimalMark::Comma;
};

void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(Hints(c.text, c.mark), c.words) << c.text;
}

TEST(Hints, DatesTimesIbansAndDigitRuns)
{
    Check({
        {"Lieferung 15.04.2020\nBestellt am 2024-01-01\nUS 03/15/2024\nAb 15.04.\nam 15.04.20",
         {"datum", "datum", "datum", "datum", "datum"}},
        {"Preis 15.04\nPosten 32.13.2020\n2024-13-01", {"andere-schreibweise", "", ""}}, // no day.month
        {"Termin 14:30\num 9:05:59 Uhr\nSpiel 3:1\nZeit 25:00", {"uhrzeit", "uhrzeit", "", ""}},
        {"IBAN DE02 1203 0000 0000 2020 51\nDE02120300000000202051\nDE12 kurz 4", {"iban", "iban", ""}},
        {"Kunde 100234567\nPreis 2,50\nTee 3,10", {"ziffernfolge", "", ""}}, // 7+ digits beside amounts
        {"Kunde 100234567\nStück 12", {"", ""}},                             // no amounts with cents
        {"Ref 1234567890123\nPreis 1.000.000", {"ziffernfolge", ""}},        // 13 always; marks are no run
        {"Wert " + std::string(40, '7'), {""}},                              // longer than any reference
    });
}

TEST(Hints, SumLinesByLabelOrByValue)
{
    Check({
        {"Brot 2,50\nMilch 1,20\nSumme 3,70", {"", "", "summenzeile"}},
        {"a 1,00\nb 2,00\n   3,00 EUR\n\nc 4,00\nd 4,00\n8,00", {"", "", "summenzeile", "", "", "", "summenzeile"}},
        // Equal to the lines above but with words: an item, not a sum.
        {"Brot 2,50\nMilch 2,50\nButter 5,00", {"", "", ""}},
        {"Zwischensumme 4,00\nÜbertrag 7,00\nAlter Kontostand 1,00\nGesamtbetrag 9,00\nTOTAL 1,00",
         {"summenzeile", "summenzeile", "summenzeile", "summenzeile", "summenzeile"}},
        {"Datenübertragung 4,00", {""}},
    });
}

TEST(Hints, SignsMarksAndPercentAroundTheNumber)
{
    Check({
        {"Rabatt - 4,80\nBereich 3 - 4\nMiete 800,00-\nKaffee 342,-\n2003-2004",
         {"minus-getrennt", "", "minus-dahinter", "", ""}},
        {"Storno (45,00)\nArtikel (2)\nSteuer ( 8,51 )", {"klammern", "", "klammern"}},
        {"MwSt 19 %\nAnteil 40%\nZins 2,5 Prozent\n19 % MwSt 8,51", {"prozent", "prozent", "prozent", ""}},
        {"Kaffee 12.50\nAuto 1,234.56\nHaus 1.250\nAuto 1.234,56",
         {"andere-schreibweise", "andere-schreibweise", "", ""}},
        {"Coffee 12,50\nCar 1.234,56\nHouse 1,250\nCar 1,234.56",
         {"andere-schreibweise", "andere-schreibweise", "", ""},
         DecimalMark::Point},
    });
}

TEST(Hints, TablesHeaderLinesAndTheAmountColumn)
{
    const std::string bank = "Konto;DE02120300000000202051\n"
                             "Zeitraum;01.01.2024 - 31.01.2024\n"
                             "\n"
                             "Buchungstag;Text;Betrag;Saldo\n"
                             "02.01.2024;Miete;-800,00;1.200,00\n"
                             "03.01.2024;Gehalt;2.500,00;\n";
    EXPECT_EQ(Hints(bank),
              (std::vector<std::string>{"iban,kopfzeile", "datum,kopfzeile", "", "", "spalte:Betrag", ""}));
    // With the column chosen, no table hints.
    const FieldReader betrag(NumberFormat{DecimalMark::Comma, ','}, ';', {{2, false}});
    EXPECT_EQ(Hints(bank, DecimalMark::Comma, &betrag), (std::vector<std::string>{"", "", "", "", "", ""}));
    // A Markdown table, and list items below it that are not its rows.
    EXPECT_EQ(Hints("| Ware | Preis | Anteil |\n|---|---|---|\n| Brot | 2,50 | 40 % |\n- Kerzen 3,50"),
              (std::vector<std::string>{"", "", "prozent,spalte:Preis", ""}));
}

TEST(Hints, PlainListsGetNone)
{
    const std::string lists[] = {
        "Brot 2,50 EUR\nMilch 1,19 EUR\nKäse 3,49 €\nÄpfel 1 kg 2,99\nKaffee 500 g 5,99\nEier 10 Stück 2,79\n",
        "Tanken 62,40\nFriseur 25,00\nKino 2 Karten 19,00\nBahn 1.250,00\nParken 4\n",
        "- Blumen 4,99\n- Kerzen 3,50\n* Tee 2,20\n1. Brot 2,50\n",
        "| Artikel | Preis |\n|---|---|\n| Brot | 2,50 |\n| Milch | 1,19 |\n",
        "Miete 800\nStrom 65\nInternet 39,99\nHandy 15\n",
    };
    for (const std::string& list : lists)
        for (const std::string& words : Hints(list))
            EXPECT_EQ(words, "") << list;
}

} // namespace
