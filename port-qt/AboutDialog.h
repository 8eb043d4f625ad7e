#pragma once

#include <QDialog>

namespace tf {

// "About OrinelReader": the version and every key of the window, closed with
// OK. F1 shows the keys alone ("Keys").
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    enum Contents { About, KeysOnly };

    explicit AboutDialog(QWidget* parent = nullptr, Contents contents = About);

    // Opens one over `window`, modal to the window only (loads and tests go
    // on meanwhile); it is deleted when closed.
    static AboutDialog* openOver(QWidget* window, Contents contents);

    static const char* const kVersion;

    // The keys as the dialog lists them: key text, then what it does.
    struct KeyLine {
        const char* keys;
        const char* action;
    };
    static const KeyLine kKeys[];
    static const int kKeyCount;
};

} // namespace tf
