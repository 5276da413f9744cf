// The application's own script: a document that runs it can read this.
window.appSecret = "the application's";
