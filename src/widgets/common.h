#pragma once
// The screen kit in one include: navigation, dialogs and toasts, the failure guard,
// fields, labels and cards, page chrome and layouts, choosers, the loader view and the
// desk table.
#include "widgets/async_view.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/desk_table.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/layouts.h"
#include "widgets/logo.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"
#include "widgets/unsaved_guard.h"
