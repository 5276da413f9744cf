// A window the live-run page opens: its console reaches stderr too.
console.log("second window", location.pathname);
