#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>

#include <vector>

// The frames of an animation kept zlib-packed by their number, to be replayed instead of
// rendered again. Packing goes through one reused buffer and unpacking writes straight
// into the frame's image: playing allocates nothing of a frame's size, which the memory
// allocator would otherwise keep between the small packed frames.
class FramePack {
public:
    // Writes frame `frame` into `image`, which has the size it was packed at; false when
    // the frame is not kept.
    bool unpack(int frame, QImage& image) const;
    void pack(int frame, const QImage& image);
    void clear() { _frames.clear(); }
    int size() const { return static_cast<int>(_frames.size()); }

private:
    QHash<int, QByteArray> _frames;
    std::vector<unsigned char> _buffer;
};
