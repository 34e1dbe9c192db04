#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QRadioButton;

// The colour model for evaluations. The choice is kept in the settings store under a key
// of its own and shown again at the next start; nothing else in the program uses it.
class EinstellungenTabFarben : public QWidget
{
    Q_OBJECT

public:
    explicit EinstellungenTabFarben(QWidget* parent);
    ~EinstellungenTabFarben() override;

    static constexpr int kModelCount = 8;

    // The checked model, 0 to kModelCount - 1.
    int colourModel() const;
    QList<QRadioButton*> radioButtons() const { return m_radioButtons; }

    // The stored choice; 0 when none is stored or the stored one is no model.
    static int storedColourModel();

private slots:
    void onModelToggled(int id, bool checked);

private:
    QButtonGroup* m_group = nullptr;
    QList<QRadioButton*> m_radioButtons;
};
