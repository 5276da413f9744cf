# Programs that need a display run on an X server of their own. xvfb-run -a
# finds a free display number by looking for lock files, so two tests started
# at the same moment from the same number can both take it; each command here
# starts its search ten numbers apart from the one before. The server never
# resets: by default it does so whenever its last client leaves, and a
# program starting during the reset cannot open the display.
set_property(GLOBAL PROPERTY VISTREL_NEXT_DISPLAY 100)

# Sets OUT_VAR to the command prefix that runs a program on a new X server.
function(vistrel_xvfb_run out_var)
  get_property(display GLOBAL PROPERTY VISTREL_NEXT_DISPLAY)
  math(EXPR next "${display} + 10")
  set_property(GLOBAL PROPERTY VISTREL_NEXT_DISPLAY ${next})
  set(${out_var} xvfb-run -a -n ${display} -s "-screen 0 1024x768x24 -nolisten tcp -noreset" PARENT_SCOPE)
endfunction()
