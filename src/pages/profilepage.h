#pragma once

#include "ui/abstractpage.h"

#include <QHash>
#include <QIcon>

class Profile;
class ProfileData;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
class RiColoredButton;

// The list of server profiles with the name and kind of the selected one.
// Saving leads on to the server settings page of the profile's kind. Works on the main
// window's profile store, which the server settings pages share.
class ProfilePage : public AbstractPage
{
    Q_OBJECT

public:
    explicit ProfilePage(AppContext& context);
    ~ProfilePage() override;

    ProfileData* profileData() const { return m_store; }

    QListWidget* profileList() const { return m_list; }
    QLineEdit* nameField() const { return m_nameField; }
    QRadioButton* freeRadio() const { return m_freeRadio; }
    QRadioButton* smallRadio() const { return m_smallRadio; }
    QRadioButton* enterpriseRadio() const { return m_enterpriseRadio; }
    RiColoredButton* deleteButton() const { return m_deleteButton; }
    RiColoredButton* newButton() const { return m_newButton; }
    RiColoredButton* saveButton() const { return m_saveButton; }

    // The store index of the profile a list row shows; -1 for no such row.
    int storeIndexOfRow(int row) const;
    // True when the name, the kind or the selected row changed since the last fill.
    bool isEdited() const { return m_edited; }

public slots:
    void onSaveButtonClicked();
    void onNewButtonClicked();
    void onDeleteButtonClicked();
    void onCurrentRowChanged(int currentRow);

protected:
    bool event(QEvent* event) override;

private:
    void ensureCurrent();
    void fillList();
    void showProfile(const Profile& profile);
    // The store index save and delete act on; -1 when they must not act.
    int chooseStoreIndex();
    qint32 chosenKind(qint32 previous) const;
    void showMessage(const QString& text);
    void markEdited();

    ProfileData* m_store = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_nameCaption = nullptr;
    QLineEdit* m_nameField = nullptr;
    QRadioButton* m_freeRadio = nullptr;
    QRadioButton* m_smallRadio = nullptr;
    QRadioButton* m_enterpriseRadio = nullptr;
    RiColoredButton* m_deleteButton = nullptr;
    RiColoredButton* m_newButton = nullptr;
    RiColoredButton* m_saveButton = nullptr;
    QHash<qint32, QIcon> m_kindIcons;
    bool m_filling = false;
    bool m_edited = false;
    // A delete question is open (a nested event loop): the buttons wait for it.
    bool m_busy = false;
};
