#pragma once
// placeholder, replaced by the page loader
#include <QByteArray>
#include <QImage>
class CPagewrightImage
{
public:
    int LoadMemory(const QByteArray& data, QImage& out, int resolution, int flag);
};
