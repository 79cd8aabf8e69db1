#pragma once
#include <QImage>
#include <QSize>

// A new image the size of a page shown (megabytes), for a decoder to fill. Its memory is mapped
// for it alone and asked of the system in huge pages where the system offers them on request:
// a page's memory is then made ready in a few hundred steps rather than thousands (each first
// touch of an ordinary 4 KiB page costs the kernel a fault), and given back whole when the last
// copy of the image goes. Smaller images, and systems without them, get an ordinary QImage.
// Uninitialised pixels, like QImage(size, format); a null image when the memory is refused.
QImage NewPageImage(QSize size, QImage::Format format);
