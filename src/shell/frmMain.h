#pragma once
// The main window: the four work steps of the packing area as buttons, and
// below them the booking history.

#include <QWidget>

class QGroupBox;
class QPushButton;

class frmMain : public QWidget {
    Q_OBJECT
  public:
    explicit frmMain(QWidget* parent = nullptr);

    QGroupBox* famBox;
    QPushButton* btnAddBox;
    QPushButton* cbtEditBox;
    QPushButton* cbtSerList;
    QPushButton* cbtSearchSerNr;
    QPushButton* cbtHistory;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Form_Load();
    bool m_loaded = false;
};
