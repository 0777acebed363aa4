// The COM apartment the program enters before the app: single-threaded (entering the
// other model is refused while it holds), left once, and never left for a thread that
// was already in another model.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include "host/win/process.h"
#include "win_check.h"

namespace {

void apartmentIsSingleThreaded() {
    {
        win::ComApartment com;
        WCHECK(com.entered());
        // The thread is in the single-threaded apartment: the other model is refused.
        const HRESULT mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        WCHECK(mta == RPC_E_CHANGED_MODE);
        if (SUCCEEDED(mta)) CoUninitialize();
        com.leave();
        WCHECK(!com.entered());
        com.leave();  // a second leave does nothing
    }
    // Left: the thread may now enter the other model.
    const HRESULT mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    WCHECK(mta == S_OK);
    if (SUCCEEDED(mta)) {
        // A thread already in another model keeps it and is not left by the object.
        {
            win::ComApartment com;
            WCHECK(!com.entered());
        }
        const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        WCHECK(again == S_FALSE);
        if (SUCCEEDED(again)) CoUninitialize();
        CoUninitialize();
    }
}

}  // namespace

int main() {
    return wintest::runAll({
        {"apartmentIsSingleThreaded", apartmentIsSingleThreaded},
    });
}
