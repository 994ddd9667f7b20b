#pragma once
// The main window's form ("TMAINFORM"): the window's own properties and its controls in form
// order, with Delphi's property names. Pictures stored in the form (the progress bars' and the
// small buttons' pictures) belong to the skin and are added by the skin build; the Cancel, Full
// check and Start pictures come from the image pack instead.
#include "resources/form_data.h"

namespace resources {

// The shipped layout, without pictures.
[[nodiscard]] FormObject MainFormLayout();

}  // namespace resources
