# Run with -DSRC=<resources> -DDST=<bin/resources>: copies the resources when there are any.
file(MAKE_DIRECTORY ${DST})
if(IS_DIRECTORY ${SRC})
  file(COPY ${SRC}/ DESTINATION ${DST})
endif()
