// The offer editors and the transfer dialog, built as one chunk that the
// page loads when the first of them opens.
import AllegroEditor from "./editors/allegro_editor";
import ErliEditor from "./editors/erli_editor";
import InpostEditor from "./editors/inpost_editor";
import TransferDialog from "./transfer/transfer_dialog";

export default { AllegroEditor, ErliEditor, InpostEditor, TransferDialog };
