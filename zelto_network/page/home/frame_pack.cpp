/*
 * Packs and unpacks raw image bytes with zlib, storing no size or format, so the caller's image
 * must match the packed one.
 */
#include "page/home/frame_pack.h"

#include <zlib.h>

bool FramePack::unpack(int frame, QImage& image) const {
    const auto kept = _frames.constFind(frame);
    if (kept == _frames.cend()) return false;
    auto length = static_cast<uLongf>(image.sizeInBytes());
    const int status =
        uncompress(image.bits(), &length, reinterpret_cast<const Bytef*>(kept->constData()),
                   static_cast<uLong>(kept->size()));
    // A frame of another length also counts as a failure; the image may then be partly
    // overwritten.
    return status == Z_OK && length == static_cast<uLongf>(image.sizeInBytes());
}

void FramePack::pack(int frame, const QImage& image) {
    const auto size = static_cast<uLong>(image.sizeInBytes());
    // compressBound gives the worst-case packed size, so incompressible frames fit too.
    _buffer.resize(compressBound(size));
    auto length = static_cast<uLongf>(_buffer.size());
    // The fastest level: the frames are mostly flat ground and pack well all the same.
    if (compress2(_buffer.data(), &length, image.constBits(), size, 1) != Z_OK) return;
    _frames.insert(frame, QByteArray(reinterpret_cast<const char*>(_buffer.data()),
                                     static_cast<qsizetype>(length)));
}
