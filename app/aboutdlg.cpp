/*
 * Builds the About box as a fixed-size dialog: the constructor places every child at an absolute
 * position, Prepare fills in the caption and the two labels, and Execute calls Prepare and then
 * runs the dialog modally. Each time the dialog is shown, showEvent centres it on the primary
 * screen and gives the Ok button the focus. The description text is static rich text, set once in
 * the constructor.
 */
#include "app/aboutdlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include "controls/form_fonts.h"

namespace qv {

TAboutDialogBox::TAboutDialogBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("AboutDialogBox"));
  // With the size fixed, the dialog cannot be resized, so the absolute child geometries below
  // always fit it.
  setFixedSize(395, 293);
  QFont formFont = FormFont(QStringLiteral("Arial"));
  formFont.setPointSize(8);
  setFont(formFont);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x00, 0xFF, 0xFF));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  // Without auto-fill, the palette's Window colour would not be painted behind the children.
  setAutoFillBackground(true);

  QFont labelFont = FormFont(QStringLiteral("Arial"));
  labelFont.setPixelSize(15);
  labelFont.setBold(true);

  ProductName = new QLabel(this);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  ProductName->setFont(labelFont);
  // Only the position is set here; Prepare sizes the label to its text.
  ProductName->move(8, 16);

  Version = new QLabel(this);
  Version->setObjectName(QStringLiteral("Version"));
  Version->setFont(labelFont);
  Version->move(270, 16);

  RichEdit981 = new QTextEdit(this);
  RichEdit981->setObjectName(QStringLiteral("RichEdit981"));
  RichEdit981->setGeometry(0, 40, 393, 201);
  RichEdit981->setReadOnly(true);
  RichEdit981->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit981->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RichEdit981->setHtml(DescriptionText());
  QPalette editPal = RichEdit981->palette();
  editPal.setColor(QPalette::Base, Qt::white);
  editPal.setColor(QPalette::Text, Qt::black);
  // The view would otherwise inherit the dialog's palette; white Base and black Text keep it
  // readable.
  RichEdit981->setPalette(editPal);

  Ok = new QPushButton(QStringLiteral("&Ok"), this);
  Ok->setObjectName(QStringLiteral("Ok"));
  Ok->setGeometry(216, 244, 89, 33);
  Ok->setDefault(true);
  // accept() sets the Accepted result, which exec() in Execute returns.
  connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutDialogBox::Prepare(const QString& productName, const QString& version) {
  setWindowTitle(QStringLiteral("About ") + productName);
  ProductName->setText(productName);
  // adjustSize after setText widens the label to the new text, which would otherwise be clipped.
  ProductName->adjustSize();
  Version->setText(version);
  Version->adjustSize();
}

int TAboutDialogBox::Execute(const QString& productName, const QString& version) {
  Prepare(productName, version);
  return exec();
}

void TAboutDialogBox::showEvent(QShowEvent* event) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // For example, a 1920 × 1080 screen at (0, 0) places the 395 × 293 dialog at ((1920−395)/2,
    // (1080−293)/2) = (762, 393) with integer division. The full geometry is used, including areas
    // such as a taskbar.
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
  Ok->setFocus();
  QDialog::showEvent(event);
}

QString TAboutDialogBox::DescriptionText() {
  return QStringLiteral(
      "<p style='margin-top:4px'>An enquiry program for the office's client records. The "
      "window shows three linked tables, kept as dBASE files in the working folder:</p>"
      "<ul style='margin-left:-20px'>"
      "<li><b>Clients</b> (mastcomb.dbf): the master list of clients, each under its client "
      "code, with name and contact details. Type a name into the search box to find a client, "
      "or click the name column's title to list the clients by name.</li>"
      "<li><b>Matters</b> (mastrans.dbf): the matters the office handles for the selected "
      "client.</li>"
      "<li><b>Deeds and papers</b> (deeds.dbf): the deeds and other valuable papers held for "
      "the selected client, and those released.</li>"
      "</ul>"
      "<p>Several people can use the tables at the same time, each with a copy of the "
      "program on the office network: every copy opens the same files shared, and record "
      "locks and index semaphore files keep their work apart, so each sees the others' "
      "changes as it moves through the records.</p>");
}

}  // namespace qv
