#pragma once

#include <QtGlobal>

class QImage;

// The byte buffers of display images (grey or RGB rows padded to 4 bytes) and the QImages over them.

inline constexpr int DefaultImageFormat = 24; // QImage::Format_Grayscale8

int roundUpTo4(int n);
int bytesPerPixelOf(int format);
int rowBytes(int format, int width);
// Display-image buffers that newImageBuffer hands out stay below this size.
inline constexpr qint64 kMaxImageBufferBytes = qint64(1) << 31;
unsigned char *newImageBuffer(int format, int width, int height);
QImage *newQImage(int format, unsigned char *bytes, int width, int height);
