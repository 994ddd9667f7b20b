#pragma once
// Builds a TForm from stored form data: the form's caption and size and its controls in form
// order (TImgBtn, TALProgressBar, TLabel, TPanel; a TImage named "background" becomes the
// form's backdrop slot and is not a control). Pictures stored in the form are decoded with
// the PNG class; a picture that does not decode throws platform::Exception.
#include <memory>

#include "resources/form_data.h"
#include "ui/form.h"
#include "ui/text_renderer.h"

namespace ui {

[[nodiscard]] std::unique_ptr<TForm> LoadForm(const resources::FormObject& data,
                                              TextRenderer* renderer);

}  // namespace ui
