#pragma once
// libjpeg's decompressor as the JPEG page decoders use it (JpegStrips.cpp, JpegScaled.cpp): an
// error jumps back out of the library to the caller's setjmp, a warning is noted and refuses the
// page, nothing is printed.
#include <QByteArray>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

namespace JpegDecoding
{
// libjpeg reports through these: an error jumps back out of the library, a warning is noted.
struct Failure
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool warned;
};

[[noreturn]] inline void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

inline void OnMessage(j_common_ptr info, int level)
{
    if (level < 0)
        reinterpret_cast<Failure*>(info->err)->warned = true;
}

inline void Quiet(j_common_ptr) {}

struct Decoder
{
    jpeg_decompress_struct info;
    Failure failure;

    void Prepare(const QByteArray& data)
    {
        info.err = jpeg_std_error(&failure.manager);
        failure.manager.error_exit = OnError;
        failure.manager.emit_message = OnMessage;
        failure.manager.output_message = Quiet;
        failure.warned = false;
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                     static_cast<unsigned long>(data.size()));
    }
};
} // namespace JpegDecoding
