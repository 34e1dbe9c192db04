#pragma once

#include "dms.h"

// Text requests: "DMSH" for dmshSendAndReceive, "DMSL" for dmshRead. The reply text
// goes to the debug output only.
class DMSH : public DMS
{
    Q_OBJECT

public:
    explicit DMSH(Sercom* sercom);
    ~DMSH() override;

    // On failure error holds the server's reply text (also in the protocol log).
    int dmshSendAndReceive(QString& request, QString& error) override;
    int dmshRead(QString& request, QString error) override;
};
