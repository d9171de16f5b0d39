/* The default application: every text read is sent in upper case between
   angle brackets, and the trigger is left to the reader. */
reader.onDecodes = function (decodes) {
    for (var i = 0; i < decodes.length; i++)
        decodes[i].data = '<' + decodes[i].data.toUpperCase() + '>';
    return decodes;
};

reader.onTrigger = function (trigger, action) {
    return false;
};

print('default application ready');
