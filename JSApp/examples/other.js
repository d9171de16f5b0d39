/* Another application: reads are sent reversed, with the symbology's AIM
   letter in front. */
reader.onDecodes = function (decodes) {
    for (var i = 0; i < decodes.length; i++) {
        var d = decodes[i];
        d.data = String.fromCharCode(d.aimSymbology) + d.data.split('').reverse().join('');
    }
    return decodes;
};

print('other application ready');
