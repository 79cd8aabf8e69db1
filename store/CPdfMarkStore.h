#pragma once
// placeholder, replaced by the mark store
#include <QByteArray>
class CPdfMarkStore
{
public:
    CPdfMarkStore() = default;
    explicit CPdfMarkStore(const QByteArray& text);
    int SaveToBuffer(QByteArray& out) const;
};
