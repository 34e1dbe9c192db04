#pragma once

#include <QInputDialog>

// The library's text input dialog; object name "RiInputDialog". Use the
// QInputDialog interface (setLabelText, setOkButtonText, textValue, ...).
class RiInputDialog : public QInputDialog
{
    Q_OBJECT

public:
    explicit RiInputDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~RiInputDialog() override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};
