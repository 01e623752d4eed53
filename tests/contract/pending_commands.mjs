// Commands the page sends (or its unit tests fake) whose backend side is not built yet, by the
// area of the command table they will join. Building an area takes its commands off this list;
// page_commands.mjs fails while a name here is answered by the program or used by no page code.
export const pendingCommands = {
};

// Built-in commands the page sends knowing that the program refuses them for every window (the
// page ignores the failure), with the reason.
export const refusedCommands = {
  'plugin:window|set_title': 'the window titles are the program\'s own; the grant table allows no window to set them',
};
