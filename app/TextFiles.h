// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading a text file into a text area and saving an area into a file.

#include <string>

namespace tallora {

class TextArea;

// Replaces the area's content by the file's text with normalised line breaks; leaves
// the area untouched when that text equals its content. True when the content was
// replaced. Throws FileError.
bool LoadTextFile(TextArea& area, const std::string& path);
// Writes the area's content into the file, byte for byte. Throws FileError.
void SaveTextFile(const TextArea& area, const std::string& path);

} // namespace tallora
