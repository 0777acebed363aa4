#pragma once
// The suppliers section: every active supplier with what the shop owes it, its export,
// and the adding of a supplier.
#include "widgets/section_page.h"

namespace tankora {

class ListViewBase;

class SuppliersPage : public SectionPage {
    Q_OBJECT
  public:
    explicit SuppliersPage(Bar bar = Bar::plain, QWidget* parent = nullptr);
    ListViewBase* list() const { return list_; }

  private:
    ListViewBase* list_;
};

}  // namespace tankora
