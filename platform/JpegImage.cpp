// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG decoding through libjpeg. libjpeg reports fatal errors through error_exit,
// whose default ends the process; ours longjmps back to the decoding step, and the
// step reports failure. The steps that may jump keep only plain data in their
// frames, so no C++ destructor is skipped by the jump.
#include "platform/JpegImage.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace tallora {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub; // first member: libjpeg sees a jpeg_error_mgr*
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void TalloraJpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (level -1) mean damaged data that libjpeg would paper over with grey:
// we refuse such a picture. Trace messages (level >= 0) are dropped.
extern "C" void TalloraJpegEmitMessage(j_common_ptr cinfo, int msgLevel)
{
    if (msgLevel < 0)
        TalloraJpegErrorExit(cinfo);
}

extern "C" void TalloraJpegOutputMessage(j_common_ptr) {}

// Header: attaches the bytes (libjpeg refuses an empty buffer with an error), reads
// the markers up to the first scan and picks the output colour model.
bool ReadHeader(jpeg_decompress_struct* cinfo, ErrorManager* err, const unsigned char* data, unsigned long size)
{
    if (setjmp(err->jump))
        return false;
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: cinfo->out_color_space = JCS_RGB; break;
    default:
        std::snprintf(err->message, sizeof err->message, "JPEG colour model %d is not supported",
                      int(cinfo->jpeg_color_space));
        return false;
    }
    return true;
}

bool StartDecompress(jpeg_decompress_struct* cinfo, ErrorManager* err)
{
    if (setjmp(err->jump))
        return false;
    jpeg_start_decompress(cinfo);
    return true;
}

// Scan lines: RGB triples, one row of the target at a time.
bool ReadLines(jpeg_decompress_struct* cinfo, ErrorManager* err, unsigned char* rows, qsizetype bytesPerLine)
{
    if (setjmp(err->jump))
        return false;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = rows + qsizetype(cinfo->output_scanline) * bytesPerLine;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            // Only a suspending source returns 0; ours never does.
            std::snprintf(err->message, sizeof err->message, "JPEG data ended early");
            return false;
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Owns the decompression object for the C++ side, so every way out destroys it.
// Every libjpeg call that may fail runs inside one of the steps above, whose setjmp
// is the live target of the jump.
class Decompressor {
public:
    Decompressor()
    {
        cinfo_.err = jpeg_std_error(&err_.pub);
        err_.pub.error_exit = TalloraJpegErrorExit;
        err_.pub.emit_message = TalloraJpegEmitMessage;
        err_.pub.output_message = TalloraJpegOutputMessage;
        err_.message[0] = '\0';
        if (setjmp(err_.jump)) {
            created_ = false;
            return;
        }
        jpeg_create_decompress(&cinfo_);
        created_ = true;
    }
    ~Decompressor()
    {
        if (created_)
            jpeg_destroy_decompress(&cinfo_);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    bool created() const { return created_; }
    jpeg_decompress_struct* cinfo() { return &cinfo_; }
    ErrorManager* err() { return &err_; }
    [[noreturn]] void fail() const
    {
        throw JpegError(err_.message[0] ? err_.message : "JPEG picture cannot be decoded");
    }

private:
    jpeg_decompress_struct cinfo_{};
    ErrorManager err_{};
    bool created_ = false;
};

} // namespace

QImage DecodeJpeg(const QByteArray& data)
{
    Decompressor d;
    if (!d.created())
        d.fail();
    jpeg_decompress_struct* cinfo = d.cinfo();
    if (!ReadHeader(cinfo, d.err(), reinterpret_cast<const unsigned char*>(data.constData()),
                    static_cast<unsigned long>(data.size())))
        d.fail();
    if (qint64(cinfo->image_width) * qint64(cinfo->image_height) > kMaxJpegPixels)
        throw JpegError("JPEG picture too large: " + std::to_string(cinfo->image_width) + " x " +
                        std::to_string(cinfo->image_height) + " pixels");
    if (!StartDecompress(cinfo, d.err()))
        d.fail();
    if (cinfo->output_components != 3)
        throw JpegError("JPEG decoder gave an unexpected pixel layout");

    QImage rgb(int(cinfo->output_width), int(cinfo->output_height), QImage::Format_RGB888);
    if (rgb.isNull())
        throw JpegError("out of memory for a JPEG picture");
    if (!ReadLines(cinfo, d.err(), rgb.bits(), rgb.bytesPerLine()))
        d.fail();
    return rgb.convertToFormat(QImage::Format_RGB32);
}

QImage ReadJpegFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw JpegError("cannot read " + fileName.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw JpegError("cannot read " + fileName.toStdString() + ": " + file.errorString().toStdString());
    return DecodeJpeg(data);
}

} // namespace tallora
