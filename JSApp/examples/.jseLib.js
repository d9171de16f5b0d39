/* The script library: loaded before every application. */

// A message for the person at the reader, printed where the reader's
// debug setting (JSPMDM) sends script messages.
function alert(text) {
    print(text);
}

// Every file of the reader's file system, one name after the other.
function listFiles() {
    var names = [];
    for (var name = storage.findFirstInternal(); name !== undefined;
         name = storage.findNextInternal())
        names.push(name);
    return names;
}
