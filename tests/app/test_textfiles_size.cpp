// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a file of 2 GiB or more: refused by its size before any room is taken, so a
// memory limit far below the size still ends in the open message, not in the
// capacity message of a room that could not be had.

#include "app/TextArea.h"
#include "app/TextFiles.h"
#include "platform/FileAccess.h"
#include "test_textarea_support.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace tallora::test;

namespace {

TEST(LoadTextFile, AFileOf2GiBOrMoreIsRefusedByItsSizeBeforeAnyRoomIsTaken)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    TempDir dir;
    const std::string path = dir / "gross.txt";
    // Two blocks of text, then zeros (sparse, no disk space) up to the size.
    std::string text;
    while (text.size() < 2 * tallora::TextFileReader::kBlockBytes)
        text += "12,5\n";
    const struct {
        const char* what;
        std::uintmax_t size;
    } cases[] = {
        {"2 GiB", std::uintmax_t{2} << 30},
        {"5 GiB", std::uintmax_t{5} << 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(path, text);
        fs::resize_file(path, c.size);
        tallora::TextArea area;
        area.ReplaceContent("alt\r\n");
        std::string message;
        {
            AddressSpaceLimit limit(512 << 20);
            ASSERT_TRUE(limit.Ok());
            message = MessageOf([&] { tallora::LoadTextFile(area, path); });
        }
        EXPECT_EQ(message, tallora::OpenFailedMessage(path));
        EXPECT_EQ(area.AreaText(), "alt\r\n");
    }
#endif
}

} // namespace
