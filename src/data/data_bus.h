#pragma once
// DataBus: the change counter every list and figure on screen follows. Each committed
// change of shop records raises it (through Repo's change hook), and loader views reload.
#include <QObject>

namespace tankora {

class DataBus : public QObject {
    Q_OBJECT
  public:
    explicit DataBus(QObject* parent = nullptr);

    // Starts at 0; only ever raised by bump().
    qint64 version() const { return version_; }
    qint64 value() const { return version_; }

    // version + 1, then `changed`. UI thread only.
    void bump();

  signals:
    void changed();

  private:
    qint64 version_ = 0;
};

}  // namespace tankora
