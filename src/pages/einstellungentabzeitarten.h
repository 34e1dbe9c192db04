#pragma once

#include <QFrame>
#include <QStringList>

class QLabel;
class QListWidget;
class RiColoredButton;
class RiIconEdit;

// The panel of personal time types the free page stores in its profile. A type is
// renamed by selecting it, typing the new name into the field and pressing save.
class EinstellungenTabZeitarten : public QFrame
{
    Q_OBJECT

public:
    explicit EinstellungenTabZeitarten(QWidget* parent = nullptr);
    ~EinstellungenTabZeitarten() override;

    // The texts of all items, in list order.
    QStringList timeTypes() const;
    // Replaces the list; the selection and the entry field are cleared.
    void setTimeTypes(const QStringList& timeTypes);

    RiIconEdit* nameField() const { return m_nameField; }
    QListWidget* list() const { return m_list; }
    RiColoredButton* removeButton() const { return m_removeButton; }
    RiColoredButton* newButton() const { return m_newButton; }
    RiColoredButton* saveButton() const { return m_saveButton; }

signals:
    // The user changed the list or the entry field (not emitted by setTimeTypes).
    void edited();

public slots:
    void onNewButtonClicked();
    void onSaveButtonClicked();
    void onRemoveButtonClicked();

private:
    QLabel* m_heading = nullptr;
    QLabel* m_caption = nullptr;
    RiIconEdit* m_nameField = nullptr;
    QListWidget* m_list = nullptr;
    RiColoredButton* m_removeButton = nullptr;
    RiColoredButton* m_newButton = nullptr;
    RiColoredButton* m_saveButton = nullptr;
};
