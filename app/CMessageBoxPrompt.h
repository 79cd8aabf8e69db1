#pragma once
#include <QPointer>
#include <QWidget>

#include "doc/CUserPrompt.h"

// The window's CUserPrompt: message boxes titled "澄页阅读器" over the main window.
class CMessageBoxPrompt final : public CUserPrompt
{
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    void Message(const QString& text) override;
    bool YesNo(const QString& text) override;
    bool OkCancel(const QString& text) override;

private:
    QPointer<QWidget> m_parent;
};
