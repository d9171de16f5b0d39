/* The start-up script: runs the application the reader's JSPMSI setting names. */
print('startup: ' + reader.startupInclude);
include(reader.startupInclude);
