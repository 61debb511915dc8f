(function() {
  var real_now = Date.now, shift = PINNED_CLOCK_MS - real_now.call(Date);
  Date.now = function() { return real_now.call(Date) + shift; };
})();
