#pragma once
// The browser window that hosts the chain's web application.

#include "framework/form.h"

#include <QString>
#include <QStringList>

class rg_LiuLanQiChuangKou : public framework::Form {
public:
    rg_LiuLanQiChuangKou();

    // The POS terminal integration; operations of this class that use none of
    // its members (implemented in pos/).
    QString query_identity();
    QString scan_pos_window();
    QString read_operator_code();
    QStringList split_lines(const QString& text);

    int setup_resource = 504;
};
