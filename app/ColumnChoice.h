// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The column of a table that "Nur diese Spalte addieren" chose in the source area's
// context menu: which field, its title where the table has a title line, and how an
// add reads the text by it.

#include "summing/Fields.h"
#include "summing/NumberFormat.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallora {

struct ColumnChoice {
    std::size_t field = 0; // from 0
    std::string title;     // the title line's text of the field; empty without one
    char delimiter = ';';

    friend bool operator==(const ColumnChoice&, const ColumnChoice&) = default;
};

// The column under byte offset of line (source line lineIndex of text), when the
// text is a table and that field of the line holds a number. The title line itself
// offers none.
std::optional<ColumnChoice> ColumnAt(std::string_view text, std::size_t lineIndex, std::string_view line,
                                     std::size_t offset, const NumberFormat& format);

// The column whose title is title in the table of text (the amount column a hint
// names), or none.
std::optional<ColumnChoice> ColumnNamed(std::string_view text, const std::string& title, const NumberFormat& format);

// "Spalte 5 „Betrag“", or "Spalte 5" without a title.
QString ColumnCaption(const ColumnChoice& column);

// How an add reads text by the column: the lines up to and including the title line
// (the first headerBytes bytes) as the table's header, the rest by the field.
struct ColumnReading {
    FieldReader header;
    FieldReader body;
    std::size_t headerBytes = 0;
    std::optional<std::size_t> titleLine;
};

// Throws TableError when the title is in none of the first lines of text.
ColumnReading ReadByColumn(std::string_view text, const ColumnChoice& column, const NumberFormat& format);

} // namespace tallora
