// ShowMessage: every message of the program goes to the platform's box with the one caption.
#include "services/message.h"

namespace morvane {

void ShowMessage(MessagePresenter& presenter, const Text& message) {
  presenter.ShowMessageBox(kMessageCaption, message);
}

}  // namespace morvane
