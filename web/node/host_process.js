// The host's process as a native program sees it under node: the host's
// environment (LC_ALL, NO_COLOR, TMPDIR...), without the C library's
// made-up defaults, and pipes and devices that read in order and cannot
// seek (the file system would read them at a position).
Module['preRun'] = [function () {
  for (var name of ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_']) ENV[name] = undefined;
  Object.assign(ENV, process.env);
}];
Module['onRuntimeInitialized'] = function () {
  var nodeFs = require('fs');
  var open = FS.open, llseek = FS.llseek;
  FS.open = function () {
    var stream = open.apply(this, arguments);
    if (!stream.stream_ops && stream.nfd !== undefined) {
      var status = nodeFs.fstatSync(stream.nfd);
      stream.seekable = status.isFile() || status.isDirectory() || status.isBlockDevice();
    }
    return stream;
  };
  FS.llseek = function (stream) {
    if (!stream.stream_ops && !stream.seekable) throw new FS.ErrnoError(ERRNO_CODES.ESPIPE);
    return llseek.apply(this, arguments);
  };
};
