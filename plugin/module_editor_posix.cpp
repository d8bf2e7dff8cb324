// The editor's platform side in KVDXi.so, where no editor window exists yet:
// nothing to create or destroy, and pages whose CreateEditorWindow answers
// null.
#include "editor/editor_platform.h"

namespace kv {

void CreateEditorResources() {}
void DestroyEditorResources() {}
const EditorWindowSystem* PlatformEditorWindows() { return nullptr; }

}  // namespace kv
